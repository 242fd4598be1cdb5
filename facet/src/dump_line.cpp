/*
 * Builds the text of a dump: large decimal numbers, single lines and the heading that names an
 * input.
 */
#include "facet/dump_line.h"

#include "fileio/shown_name.h"

namespace facet {

namespace detail {

char* formatLarge(std::uint64_t v, char* out) noexcept
{
    // Twenty digits hold the largest 64-bit value. They are filled in from the end, two at a time:
    // 12345 is written as 45, then 23, then 1.
    char buf[20];
    char* p = buf + sizeof buf;
    while (v >= 100) {
        const auto i = static_cast<std::uint32_t>(v % 100);
        v /= 100;
        p -= 2;
        putPair(i, p);
    }
    if (v >= 10) {
        p -= 2;
        putPair(static_cast<std::uint32_t>(v), p);
    } else {
        *--p = static_cast<char>('0' + v);
    }
    const auto n = static_cast<std::size_t>(buf + sizeof buf - p);
    std::memcpy(out, p, n);
    return out + n;
}

}  // namespace detail

std::string formatLine(const DumpLine& line)
{
    char buf[maxLineLength];
    return std::string(buf, formatLine(line, buf));
}

std::string headingLine(std::string_view name)
{
    std::string line = "==> ";
    line += fileio::shownName(name);
    line += " <==";
    return line;
}

}  // namespace facet
