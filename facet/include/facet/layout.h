// Byte layout of an unpacked facet data file: a 3-byte header, then records, each
// followed by a 2-byte type pair that announces the next one. The first record is
// always a land tile.
#pragma once

#include <cstddef>
#include <cstdint>

namespace facet {

inline std::uint8_t u8At(const std::uint8_t* p) noexcept { return p[0]; }
inline std::int8_t s8At(const std::uint8_t* p) noexcept { return static_cast<std::int8_t>(p[0]); }
inline std::uint16_t u16leAt(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline std::uint16_t u16beAt(const std::uint8_t* p) noexcept
{
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

struct FacetHeader {
    static constexpr std::size_t size = 3;
    std::uint8_t facet = 0;
    std::uint8_t firstType = 0;
    std::uint8_t secondType = 0;

    // The two type bytes read together as a little-endian block number.
    std::uint16_t block() const noexcept
    {
        return static_cast<std::uint16_t>(firstType + 256 * secondType);
    }
};

struct TypePair {
    static constexpr std::size_t size = 2;
    std::uint8_t type1 = 0;
    std::uint8_t type2 = 0;
};

enum class RecordKind { Delimiter, StaticTile, LandTile };

// type1 wins over type2; (0, 0) is a land tile.
constexpr RecordKind recordKind(TypePair pair) noexcept
{
    if (pair.type1 != 0)
        return RecordKind::Delimiter;
    if (pair.type2 != 0)
        return RecordKind::StaticTile;
    return RecordKind::LandTile;
}

struct LandTile {
    static constexpr std::size_t size = 6;  // Z, KR graphic (LE), UO graphic (BE), one byte passed over
    std::int8_t z = 0;
    std::uint16_t krGraphic = 0;
    std::uint16_t uoGraphic = 0;

    static LandTile decode(const std::uint8_t* p) noexcept
    {
        return {s8At(p), u16leAt(p + 1), u16beAt(p + 3)};
    }
};

struct StaticEntry {
    static constexpr std::size_t size = 7;  // graphic (LE), 2 bytes passed over, Z, colour (LE)
    static constexpr std::size_t gap = 2;   // passed over between two entries; none after the last
    std::uint16_t graphic = 0;
    std::int8_t z = 0;
    std::uint16_t color = 0;

    static StaticEntry decode(const std::uint8_t* p) noexcept
    {
        return {u16leAt(p), s8At(p + 4), u16leAt(p + 5)};
    }
};

// A delimiter group starts one byte back: the pair's type2 byte is the first entry's
// direction. Seen from the file, each entry is a 6-byte unit: a leading byte (the first
// one doubles as the count), the 4 entry bytes, a trailing byte.
struct DelimiterEntry {
    static constexpr std::size_t size = 4;      // direction, Z, graphic (LE)
    static constexpr std::size_t stepBack = 1;  // from the end of the pair to the first entry
    static constexpr std::size_t gap = 2;       // passed over between two entries
    static constexpr std::size_t trail = 1;     // passed over after the last entry
    std::uint8_t direction = 0;
    std::int8_t z = 0;
    std::uint16_t graphic = 0;

    static DelimiterEntry decode(const std::uint8_t* p) noexcept
    {
        return {u8At(p), s8At(p + 1), u16leAt(p + 2)};
    }
};

}  // namespace facet
