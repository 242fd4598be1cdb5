// Builds small packages byte by byte for the tests: a header, then each table followed
// by its members' data, and the offsets of every part so a test can damage it.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace testing_facet {

struct MemberSpec {
    std::vector<std::uint8_t> data;
    bool zlib = false;
};

struct BuiltPackage {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint64_t> tables;                // offset of each table
    std::vector<std::vector<std::uint64_t>> entries;  // offset of each entry, per table
    std::vector<std::vector<std::uint64_t>> data;     // offset of each member's stored bytes, per table (0 for an empty slot)

    void setU16(std::uint64_t at, std::uint16_t v) { set(at, v, 2); }
    void setU32(std::uint64_t at, std::uint32_t v) { set(at, v, 4); }
    void setU64(std::uint64_t at, std::uint64_t v) { set(at, v, 8); }
    void set(std::uint64_t at, std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            bytes[static_cast<std::size_t>(at) + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
};

// Entry fields, counted from the entry's start.
namespace entry_field {
inline constexpr std::uint64_t offset = 0, headerLength = 8, storedSize = 12, size = 16, hash = 20, method = 32;
}
// Table fields, counted from the table's start.
namespace table_field {
inline constexpr std::uint64_t inUse = 0, next = 4;
}
// Header fields.
namespace header_field {
inline constexpr std::uint64_t firstTable = 12, capacity = 20;
}

inline std::vector<std::uint8_t> deflateBytes(const std::vector<std::uint8_t>& data)
{
    uLongf size = compressBound(static_cast<uLong>(data.size()));
    std::vector<std::uint8_t> out(size);
    compress2(out.data(), &size, data.data(), static_cast<uLong>(data.size()), 6);
    out.resize(size);
    return out;
}

// tables: each table's slots in order; nullopt is an empty slot.
inline BuiltPackage buildPackage(const std::vector<std::vector<std::optional<MemberSpec>>>& tables,
                                 std::uint32_t capacity = 4)
{
    BuiltPackage p;
    auto& b = p.bytes;
    b = {'M', 'Y', 'P', 0};
    const auto put = [&](std::uint64_t v, int n) {
        for (int i = 0; i < n; ++i)
            b.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
    };
    put(4, 4);           // version
    put(0xFD23EC43, 4);  // signature word
    put(0, 8);           // first table, set below
    put(capacity, 4);
    put(0, 4);           // members
    std::uint64_t link = header_field::firstTable;
    std::uint64_t hash = 0x0123456789ABCDEFull;
    for (const auto& slots : tables) {
        const std::uint64_t at = b.size();
        p.tables.push_back(at);
        p.setU64(link, at);
        put(slots.size(), 4);
        link = b.size();
        put(0, 8);
        std::vector<std::uint64_t> entries, data;
        for (std::uint32_t i = 0; i < capacity; ++i) {
            entries.push_back(b.size());
            b.resize(b.size() + 34, 0);
        }
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i]) {
                data.push_back(0);
                continue;
            }
            const std::uint64_t dataHeader = b.size();
            put(0xEEEEEEEE, 4);  // a data header of 4 bytes, passed over
            data.push_back(b.size());
            const std::vector<std::uint8_t> stored = slots[i]->zlib ? deflateBytes(slots[i]->data) : slots[i]->data;
            b.insert(b.end(), stored.begin(), stored.end());
            const std::uint64_t e = entries[i];
            p.setU64(e + entry_field::offset, dataHeader);
            p.setU32(e + entry_field::headerLength, 4);
            p.setU32(e + entry_field::storedSize, static_cast<std::uint32_t>(stored.size()));
            p.setU32(e + entry_field::size, static_cast<std::uint32_t>(slots[i]->data.size()));
            p.setU64(e + entry_field::hash, hash += 0x1111);
            p.setU16(e + entry_field::method, slots[i]->zlib ? 1 : 0);
        }
        p.entries.push_back(entries);
        p.data.push_back(data);
    }
    return p;
}

}  // namespace testing_facet
