/*
 * Makes a line's text from a table with one row for each form: prefix, first number, infix, second
 * number. Each writer returns the end of what it wrote, where the next goes on; none checks the
 * room or adds a closing zero.
 */
#include "dump_line.h"

#include <array>
#include <cstring>
#include <string_view>

namespace facet {

namespace {

struct FormText {
    std::string_view prefix;
    std::string_view infix;  // between a and b (BlockPosition only)
    int numbers;             // how many of a, b the form shows
};

// Indexed by LineForm's value, so the rows must keep the enum's order. A missing row would compile
// and print as nothing.
constexpr std::array<FormText, lineFormCount> formTexts{{
    {"", "", 0},
    {"---------------------", "", 0},
    {"Facet = ", "", 1},
    {"First type = ", "", 1},
    {"Second type = ", "", 1},
    {"Block = ", "", 1},
    {"Block X = ", ", Y = ", 2},
    {"LandTile", "", 0},
    {"Z = ", "", 1},
    {"KRGraphic = ", "", 1},
    {"UOGraphic = ", "", 1},
    {"StaticTile", "", 0},
    {"Type2 = ", "", 1},
    {"Graphics = ", "", 1},
    {"Color = ", "", 1},
    {"Delimiter", "", 0},
    {"Type1 = ", "", 1},
    {"Relative direction = ", "", 1},
}};

// Two digits at a time from a table: the dump is mostly small numbers.
constexpr std::array<char, 200> digitPairs = [] {
    // 47 puts '4' at 94 and '7' at 95.
    std::array<char, 200> t{};
    for (int i = 0; i < 100; ++i) {
        t[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        t[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return t;
}();

char* formatUnsigned(std::uint64_t v, char* out) noexcept
{
    // The largest 64-bit value has 20 digits. They come out last first, so they are built here
    // from the end.
    char buf[20];
    char* p = buf + sizeof buf;
    // 12345 gives 45, then 23, and leaves 1 for the single digit below; zero gives "0".
    while (v >= 100) {
        const auto i = static_cast<std::size_t>(v % 100) * 2;
        v /= 100;
        *--p = digitPairs[i + 1];
        *--p = digitPairs[i];
    }
    if (v >= 10) {
        const auto i = static_cast<std::size_t>(v) * 2;
        *--p = digitPairs[i + 1];
        *--p = digitPairs[i];
    } else {
        *--p = static_cast<char>('0' + v);
    }
    const auto n = static_cast<std::size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    return out + n;
}

char* put(std::string_view s, char* out) noexcept
{
    std::memcpy(out, s.data(), s.size());
    return out + s.size();
}

}  // namespace

char* formatDecimal(std::int64_t v, char* out) noexcept
{
    if (v < 0) {
        *out++ = '-';
        // Negated as unsigned, since INT64_MIN has no signed opposite.
        return formatUnsigned(0 - static_cast<std::uint64_t>(v), out);
    }
    return formatUnsigned(static_cast<std::uint64_t>(v), out);
}

char* formatLine(const DumpLine& line, char* out) noexcept
{
    // An unknown form writes nothing.
    const auto index = static_cast<std::size_t>(line.form);
    if (index >= formTexts.size())
        return out;
    const FormText& f = formTexts[index];
    out = put(f.prefix, out);
    if (f.numbers >= 1)
        out = formatDecimal(line.a, out);
    if (f.numbers >= 2) {
        out = put(f.infix, out);
        out = formatDecimal(line.b, out);
    }
    return out;
}

std::string formatLine(const DumpLine& line)
{
    // The longest line takes 10 + 20 + 6 + 20 = 56 characters.
    char buf[maxLineLength];
    return std::string(buf, formatLine(line, buf));
}

}  // namespace facet
