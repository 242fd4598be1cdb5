// Builds small facet files byte by byte for the tests. Bytes the reader passes over are
// filled with a marker (0xEE) rather than zero, so that a reader that used them would show.
#pragma once

#include "support/files.h"

#include <algorithm>
#include <cstdint>
#include <initializer_list>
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

using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

}  // namespace testing_facet
