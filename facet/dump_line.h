// One line of the dump, carried as its form and its numbers; the text is made only
// when somebody needs it (the command line's output buffer, the lines a window paints).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace facet {

enum class LineForm : std::uint8_t {
    Empty,              // ""
    Separator,          // "---------------------"
    Facet,              // "Facet = " a
    FirstType,          // "First type = " a
    SecondType,         // "Second type = " a
    HeaderBlock,        // "Block = " a
    BlockPosition,      // "Block X = " a ", Y = " b
    LandTile,           // "LandTile"
    Z,                  // "Z = " a
    KRGraphic,          // "KRGraphic = " a
    UOGraphic,          // "UOGraphic = " a
    StaticTile,         // "StaticTile"
    Type2,              // "Type2 = " a
    Graphics,           // "Graphics = " a
    Color,              // "Color = " a
    Delimiter,          // "Delimiter"
    Type1,              // "Type1 = " a
    RelativeDirection,  // "Relative direction = " a
};
inline constexpr std::size_t lineFormCount = static_cast<std::size_t>(LineForm::RelativeDirection) + 1;

struct DumpLine {
    LineForm form = LineForm::Empty;
    std::int64_t a = 0;
    std::int64_t b = 0;

    friend bool operator==(const DumpLine&, const DumpLine&) = default;
};

// The longest text one line can make (two 64-bit numbers in the block line).
inline constexpr std::size_t maxLineLength = 64;

// Writes the line's text (no line break) to out, which must hold maxLineLength bytes;
// returns the end of what was written.
char* formatLine(const DumpLine& line, char* out) noexcept;

std::string formatLine(const DumpLine& line);

// Writes the decimal text of v (minus sign when negative, no leading zeros); returns the end.
char* formatDecimal(std::int64_t v, char* out) noexcept;

}  // namespace facet
