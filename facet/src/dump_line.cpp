#include "facet/dump_line.h"

namespace facet {

namespace detail {

char* formatLarge(std::uint64_t v, char* out) noexcept
{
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

std::string escapedName(std::string_view name)
{
    static constexpr char hex[] = "0123456789ABCDEF";
    const auto control = [](unsigned char c) { return c < 0x20 || c == 0x7F; };
    // The lead byte of a C1 control's UTF-8, whose second byte is 0x80 to 0x9F.
    const auto c1At = [&](std::size_t i) {
        return static_cast<unsigned char>(name[i]) == 0xC2 && i + 1 < name.size() &&
               static_cast<unsigned char>(name[i + 1]) >= 0x80 && static_cast<unsigned char>(name[i + 1]) <= 0x9F;
    };
    std::string out;
    out.reserve(name.size());
    for (std::size_t i = 0; i < name.size(); ++i) {
        const auto c = static_cast<unsigned char>(name[i]);
        if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c == '\r') {
            out += "\\r";
        } else if (control(c) || c1At(i)) {
            const std::size_t bytes = control(c) ? 1 : 2;
            for (std::size_t k = 0; k < bytes; ++k) {
                const auto b = static_cast<unsigned char>(name[i + k]);
                out += "\\x";
                out += hex[b >> 4];
                out += hex[b & 0xF];
            }
            i += bytes - 1;
        } else {
            out += name[i];
        }
    }
    return out;
}

std::string headingLine(std::string_view name)
{
    std::string line = "==> ";
    line += escapedName(name);
    line += " <==";
    return line;
}

}  // namespace facet
