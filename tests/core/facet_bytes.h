// Builds small facet files byte by byte for the tests. Bytes the reader passes over are
// filled with a marker (0xEE) rather than zero, so that a reader that used them would show.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

namespace testing_facet {

inline constexpr std::uint8_t passedOver = 0xEE;

struct StaticSpec {
    std::uint16_t graphic;
    std::int8_t z;
    std::uint16_t color;
};

struct DelimiterSpec {
    std::uint8_t direction;
    std::int8_t z;
    std::uint16_t graphic;
};

class FacetBytes {
public:
    FacetBytes& raw(std::initializer_list<std::uint8_t> values)
    {
        bytes.insert(bytes.end(), values);
        return *this;
    }
    FacetBytes& u8(std::uint8_t v)
    {
        bytes.push_back(v);
        return *this;
    }
    FacetBytes& s8(std::int8_t v) { return u8(static_cast<std::uint8_t>(v)); }
    FacetBytes& u16le(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        return u8(static_cast<std::uint8_t>(v >> 8));
    }
    FacetBytes& u16be(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v >> 8));
        return u8(static_cast<std::uint8_t>(v & 0xFF));
    }

    FacetBytes& header(std::uint8_t facet, std::uint8_t firstType, std::uint8_t secondType)
    {
        return u8(facet).u8(firstType).u8(secondType);
    }
    FacetBytes& pair(std::uint8_t type1, std::uint8_t type2) { return u8(type1).u8(type2); }

    // A land tile's 6-byte body, without a pair in front (the first record of a file).
    FacetBytes& landBody(std::int8_t z, std::uint16_t kr, std::uint16_t uo)
    {
        return s8(z).u16le(kr).u16be(uo).u8(passedOver);
    }
    // A land tile after the first: the pair (0, 0), then its body.
    FacetBytes& land(std::int8_t z, std::uint16_t kr, std::uint16_t uo) { return pair(0, 0).landBody(z, kr, uo); }

    // The pair (0, n), then n entries of 7 bytes with 2 bytes passed over between them.
    FacetBytes& statics(std::initializer_list<StaticSpec> entries)
    {
        pair(0, static_cast<std::uint8_t>(entries.size()));
        bool first = true;
        for (const StaticSpec& e : entries) {
            if (!first)
                u8(passedOver).u8(passedOver);
            first = false;
            u16le(e.graphic).u8(passedOver).u8(passedOver).s8(e.z).u16le(e.color);
        }
        return *this;
    }

    // n delimiter units of 6 bytes; the first unit's leading byte is the count and, with
    // the first direction, forms the pair.
    FacetBytes& delimiters(std::initializer_list<DelimiterSpec> entries)
    {
        bool first = true;
        for (const DelimiterSpec& e : entries) {
            u8(first ? static_cast<std::uint8_t>(entries.size()) : passedOver);
            first = false;
            u8(e.direction).s8(e.z).u16le(e.graphic).u8(passedOver);
        }
        return *this;
    }

    // The last pair of a file; never interpreted.
    FacetBytes& end(std::uint8_t type1 = 0x5A, std::uint8_t type2 = 0xA5) { return pair(type1, type2); }

    std::vector<std::uint8_t> bytes;
};

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A fresh, empty folder for one test, removed when the test ends.
class TempDir {
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "velmirak-test-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data()) ? std::filesystem::path(pattern) : std::filesystem::path();
    }
    ~TempDir()
    {
        std::error_code ec;
        if (!path_.empty())
            std::filesystem::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

    std::vector<std::string> names() const { return namesIn(path_); }

    // The names in folder, sorted; none when it does not exist.
    static std::vector<std::string> namesIn(const std::filesystem::path& folder)
    {
        std::vector<std::string> out;
        std::error_code ec;
        for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
            out.push_back(entry.path().filename().string());
        std::sort(out.begin(), out.end());
        return out;
    }

private:
    std::filesystem::path path_;
};

}  // namespace testing_facet
