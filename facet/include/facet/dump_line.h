// One line of the dump, carried as its form and its numbers; the text is made only
// when somebody needs it (the command line's output buffer, the lines a window paints).
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define FACET_NUMBER_INLINE [[gnu::always_inline]] inline
#else
#define FACET_NUMBER_INLINE inline
#endif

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
    // A line no record makes: "==> " NAME " <==" before the lines of each package member
    // when a dump holds many (headingLine()). Its name is kept by whoever holds the dump;
    // a is its number there. formatLine() makes no text for it.
    Heading,
};
// The forms of a record's lines, which formatLine() writes.
inline constexpr std::size_t lineFormCount = static_cast<std::size_t>(LineForm::RelativeDirection) + 1;

struct DumpLine {
    LineForm form = LineForm::Empty;
    std::int64_t a = 0;
    std::int64_t b = 0;

    friend bool operator==(const DumpLine&, const DumpLine&) = default;
};

// The longest text one line can make (two 64-bit numbers in the block line).
inline constexpr std::size_t maxLineLength = 64;

namespace detail {

// Each form's fixed text, padded so that it is copied as one constant-size block.
struct FormText {
    char text[24];
    std::uint8_t length;
    std::uint8_t numbers;  // how many of a, b the form shows
};

inline constexpr FormText formTexts[lineFormCount] = {
    {"", 0, 0},
    {"---------------------", 21, 0},
    {"Facet = ", 8, 1},
    {"First type = ", 13, 1},
    {"Second type = ", 14, 1},
    {"Block = ", 8, 1},
    {"Block X = ", 10, 2},
    {"LandTile", 8, 0},
    {"Z = ", 4, 1},
    {"KRGraphic = ", 12, 1},
    {"UOGraphic = ", 12, 1},
    {"StaticTile", 10, 0},
    {"Type2 = ", 8, 1},
    {"Graphics = ", 11, 1},
    {"Color = ", 8, 1},
    {"Delimiter", 9, 0},
    {"Type1 = ", 8, 1},
    {"Relative direction = ", 21, 1},
};
inline constexpr char blockInfix[8] = ", Y = ";  // between a and b of the block line
inline constexpr std::size_t blockInfixLength = 6;

inline constexpr char digitPairs[201] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

inline char* putPair(std::uint32_t v, char* out) noexcept
{
    std::memcpy(out, digitPairs + 2 * v, 2);
    return out + 2;
}

// Numbers of 100000 and more: rare in a dump.
char* formatLarge(std::uint64_t v, char* out) noexcept;

// The dump's numbers are bytes and 16-bit fields: at most five digits on the fast path.
inline char* formatUnsigned(std::uint64_t v, char* out) noexcept
{
    if (v >= 100000) [[unlikely]]
        return formatLarge(v, out);
    const auto n = static_cast<std::uint32_t>(v);
    if (n < 100) {
        if (n < 10) {
            *out = static_cast<char>('0' + n);
            return out + 1;
        }
        return putPair(n, out);
    }
    if (n < 10000) {
        if (n < 1000) {
            *out = static_cast<char>('0' + n / 100);
            return putPair(n % 100, out + 1);
        }
        return putPair(n % 100, putPair(n / 100, out));
    }
    *out = static_cast<char>('0' + n / 10000);
    const std::uint32_t r = n % 10000;
    return putPair(r % 100, putPair(r / 100, out + 1));
}

// Writers of the numbers a record holds (bytes, signed bytes, 16-bit fields), without a
// branch on the value: texts come whole from small tables, each entry its characters in
// the low four bytes and their count above them. Each writer stores up to 8 bytes at out,
// past the number's end.
inline constexpr bool littleEndian = std::endian::native == std::endian::little;

// The text of v (at most four characters) as a table entry; empty for an empty lead.
constexpr std::uint64_t textEntry(std::int32_t v, bool zeroIsEmpty)
{
    char text[4] = {};
    std::uint64_t n = 0;
    if (!(v == 0 && zeroIsEmpty)) {
        const bool negative = v < 0;
        std::uint32_t m = static_cast<std::uint32_t>(negative ? -v : v);
        char digits[4] = {};
        std::uint64_t d = 0;
        do {
            digits[d++] = static_cast<char>('0' + m % 10);
            m /= 10;
        } while (m != 0);
        if (negative)
            text[n++] = '-';
        while (d > 0)
            text[n++] = digits[--d];
    }
    std::uint64_t entry = n << 32;
    for (std::size_t i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint64_t>(static_cast<unsigned char>(text[i]));
        entry |= littleEndian ? byte << (8 * i) : byte << (8 * (3 - i));
    }
    return entry;
}

template <std::size_t N>
constexpr std::array<std::uint64_t, N> textTable(std::int32_t first, bool zeroIsEmpty)
{
    std::array<std::uint64_t, N> t{};
    for (std::size_t i = 0; i < N; ++i)
        t[i] = textEntry(first + static_cast<std::int32_t>(i), zeroIsEmpty);
    return t;
}

inline constexpr auto byteTexts = textTable<256>(0, false);           // 0 to 255
inline constexpr auto signedByteTexts = textTable<256>(-128, false);  // -128 to 127, at v + 128
inline constexpr auto leadTexts = textTable<656>(0, true);            // 65535 div 100 at most; 0 empty

FACET_NUMBER_INLINE char* putEntry(std::uint64_t entry, char* out) noexcept
{
    const auto text = static_cast<std::uint32_t>(entry);
    std::memcpy(out, &text, sizeof text);
    return out + (entry >> 32);
}

FACET_NUMBER_INLINE char* putByte(std::uint8_t v, char* out) noexcept
{
    return putEntry(byteTexts[v], out);
}

FACET_NUMBER_INLINE char* putSignedByte(std::int8_t v, char* out) noexcept
{
    return putEntry(signedByteTexts[static_cast<std::size_t>(v + 128)], out);
}

// v div 100 from the lead table, then the last two digits; below 10, the second alone.
FACET_NUMBER_INLINE char* putShort(std::uint16_t v, char* out) noexcept
{
    if constexpr (!littleEndian)
        return formatUnsigned(v, out);
    const std::uint32_t q = v / 100u;
    const std::uint32_t r = v - q * 100u;
    const std::uint64_t lead = leadTexts[q];
    const std::uint64_t leadLength = lead >> 32;
    std::uint16_t pair;
    std::memcpy(&pair, digitPairs + 2 * std::size_t{r}, 2);
    std::uint64_t w = static_cast<std::uint32_t>(lead) | (std::uint64_t{pair} << (8 * leadLength));
    const std::uint64_t single = v < 10;
    w >>= 8 * single;
    std::memcpy(out, &w, sizeof w);
    return out + leadLength + 2 - single;
}

}  // namespace detail

// Writes the decimal text of v (minus sign when negative, no leading zeros); returns the
// end. Writes exactly the characters of the number, nothing past them.
inline char* formatDecimal(std::int64_t v, char* out) noexcept
{
    if (v < 0) {
        *out++ = '-';
        return detail::formatUnsigned(0 - static_cast<std::uint64_t>(v), out);
    }
    return detail::formatUnsigned(static_cast<std::uint64_t>(v), out);
}

// Writes the line's text (no line break) to out, which must hold maxLineLength bytes;
// returns the end of what was written. Bytes after the end, up to maxLineLength, may be
// overwritten. Always inlined, so that a caller that passes a known form gets that form's
// code only.
#if defined(__GNUC__)
[[gnu::always_inline]]
#endif
inline char* formatLine(const DumpLine& line, char* out) noexcept
{
    const auto index = static_cast<std::size_t>(line.form);
    if (index >= lineFormCount)
        return out;
    const detail::FormText& f = detail::formTexts[index];
    std::memcpy(out, f.text, sizeof f.text);
    out += f.length;
    if (f.numbers >= 1)
        out = formatDecimal(line.a, out);
    if (f.numbers >= 2) {
        std::memcpy(out, detail::blockInfix, sizeof detail::blockInfix);
        out = formatDecimal(line.b, out + detail::blockInfixLength);
    }
    return out;
}

std::string formatLine(const DumpLine& line);

// The fixed text a line of that form starts with: "UOGraphic = ", "Block X = ".
inline std::string_view lineLabel(LineForm form) noexcept
{
    const detail::FormText& f = detail::formTexts[static_cast<std::size_t>(form)];
    return {f.text, f.length};
}

// The heading that stands before the lines of one of many files read in one output,
// "==> NAME <==" (no line break), the name shown as fileio::shownName() shows it: a line
// break in a name cannot make a line of its own that passes for another heading.
std::string headingLine(std::string_view name);

}  // namespace facet
