// The dump as the records that make it: a land tile as its five bytes of values, a group as
// its count and the values of its entries, about one byte per dump line. Records go into
// large blocks (huge pages where the system offers them, each faulted in on another thread
// while the one before is written) that a clear keeps for the next run; an index entry every
// 256 lines finds the record of any line in constant time. Text is made only for the lines
// somebody reads, by the core's record function. A dump of many package members holds each
// member's heading line before its records.
#pragma once

#include "facet/record.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace fileio {
class LargeBlockSupply;
}

namespace dump {

// A member's heading line as the store gives it back: "==> NAME <==".
struct HeadingRecord {
    std::string_view name;
};

// A record as the store gives it back, with the lines it holds. A group's entries live in
// the StoredRecord itself. The store keeps no file offsets: they are 0 here.
struct StoredRecord {
    std::uint64_t firstLine = 0;
    std::uint32_t lines = 0;
    std::variant<facet::HeaderRecord, facet::LandTileRecord, facet::StaticGroupRecord, facet::DelimiterGroupRecord>
        record;
    std::array<facet::StaticEntry, 255> statics{};
    std::array<facet::DelimiterEntry, 255> delimiters{};

    StoredRecord() = default;
    StoredRecord(const StoredRecord&) = delete;
    StoredRecord& operator=(const StoredRecord&) = delete;
};

class RecordStore {
public:
    // Each block is one huge page where the system has them.
    static constexpr std::size_t blockBytes = std::size_t{2} << 20;
    static constexpr unsigned indexBits = 8;  // one index entry per 256 lines

    RecordStore();
    ~RecordStore();
    RecordStore(const RecordStore&) = delete;
    RecordStore& operator=(const RecordStore&) = delete;

    // Dump lines held.
    std::uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    void add(const facet::HeaderRecord& r);
    void add(const facet::LandTileRecord& r)
    {
        // A complete land tile that follows the run's numbering: the common case. Everything
        // is read before the record is written, which goes as one 8-byte store (the two bytes
        // past it are the next record's).
        std::uint8_t* const p = write_;
        const std::int64_t k = nextK_;
        const auto x = static_cast<std::uint64_t>(r.block.x);
        const auto y = static_cast<std::uint64_t>(r.block.y);
        if (((x << 6) | y) == static_cast<std::uint64_t>(k) && y < 64 && r.complete &&
            end_ - p > static_cast<std::ptrdiff_t>(sizeof(std::uint64_t))) [[likely]] {
            if constexpr (std::endian::native == std::endian::little) {
                const std::uint64_t v = std::uint64_t{Land} | std::uint64_t{static_cast<std::uint8_t>(r.tile.z)} << 8 |
                                        std::uint64_t{r.tile.krGraphic} << 16 | std::uint64_t{r.tile.uoGraphic} << 32;
                std::memcpy(p, &v, sizeof v);
            } else {
                const std::uint16_t kr = r.tile.krGraphic, uo = r.tile.uoGraphic;
                p[1] = static_cast<std::uint8_t>(r.tile.z);
                std::memcpy(p + 2, &kr, 2);
                std::memcpy(p + 4, &uo, 2);
                p[0] = Land;
            }
            placed(p, facet::landTileLines);
            write_ = p + landBytes;
            nextK_ = k + 1;
            return;
        }
        addLandOther(r);
    }
    void add(const facet::StaticGroupRecord& r);
    void add(const facet::DelimiterGroupRecord& r);
    // The heading line of a package member, before its records (one line, LineForm::Heading).
    void addHeading(std::string name);

    // The headings, in dump order: the line each stands at and the member it names.
    struct Heading {
        std::uint64_t line = 0;
        std::string name;
    };
    const std::vector<Heading>& headings() const noexcept { return headings_; }

    // The line at index (below size()).
    facet::DumpLine at(std::uint64_t index) const noexcept;
    // Writes the text of the line at index to out (facet::maxLineLength bytes); returns the end.
    // A heading's text is longer than that: text() gives it.
    char* format(std::uint64_t index, char* out) const noexcept;
    // The text of the line at index, a heading's included.
    std::string text(std::uint64_t index) const;
    // The text of a line at(): a heading's from its name.
    std::string text(const facet::DumpLine& line) const;
    // The record that holds the line at index (below size()), into out. A heading line is no
    // record's: out then tells only its line.
    void recordOf(std::uint64_t index, StoredRecord& out) const noexcept;

    // Drops every record; the blocks are kept for the records that come next.
    void clear() noexcept;

    // Bytes held, kept blocks included.
    std::size_t memoryBytes() const noexcept;
    // Bytes the records take in their blocks and the index.
    std::size_t usedBytes() const noexcept;

    // Calls visit(n, line) for the lines n of [first, end) in order, until it returns true;
    // returns that line's number, or end. The quickest way through many lines.
    template <class Visit>
    std::uint64_t scan(std::uint64_t first, std::uint64_t end, Visit&& visit) const;

    // Calls visit(record) for every record in dump order, as the core's record types (a
    // group's entries last until the next call), a heading as a HeadingRecord: the quickest
    // way to every line's text.
    // An exception from visit stops the walk and is passed on.
    template <class Visit>
    void records(Visit&& visit) const;

    // Calls visit(line, block, tile) for every complete land tile in dump order, line being
    // its `Block X` line; passes over the other records without making their lines.
    template <class Visit>
    void landTiles(Visit&& visit) const
    {
        landTiles(0, size_, visit);
    }
    // The same for the land tiles whose lines start in [first, end) (one package member's).
    template <class Visit>
    void landTiles(std::uint64_t first, std::uint64_t end, Visit&& visit) const;

private:
    // What starts each record in a block.
    enum Tag : std::uint8_t {
        NextBlock,      // the records go on at the start of the next block
        Header,         // facet, first type, second type
        HeaderCut,      // facet: the file ended after it
        Land,           // z, KR graphic, UO graphic
        LandCut,        // no values: the file ended before the body
        Statics,        // n, then n x (graphic, z, colour)
        StaticsCut,     // n, entries read, then theirs
        Delimiters,     // n, then n x (direction, z, graphic)
        DelimitersCut,  // n, entries read, then theirs
        LandNumber,     // no line: the land tile number of the next land tile record
        MemberHeading,  // a member's heading line: the number of its name in headings_ (4 bytes)
    };
    static constexpr std::size_t landBytes = 6;
    static constexpr std::size_t staticEntryBytes = 5;
    static constexpr std::size_t delimiterEntryBytes = 4;
    static constexpr std::size_t landNumberBytes = 1 + 8;
    static constexpr std::size_t headingBytes = 1 + 4;
    static constexpr std::size_t groupMaxBytes = 3 + 255 * staticEntryBytes;
    static constexpr std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;

    // For line n * 256: the record that holds it.
    struct IndexEntry {
        std::uint32_t block;
        std::uint32_t place;  // the record's offset in its block, and (<< 21) how many lines before n * 256 it starts
        std::int64_t k;       // the land tile number of the next land tile record from there
    };
    static constexpr unsigned offsetBits = 21;
    static_assert(blockBytes <= (std::size_t{1} << offsetBits) && 4 * 255 + 3 < (1 << (32 - offsetBits)));
    static constexpr std::size_t entriesPerBlock = blockBytes / sizeof(IndexEntry);

    // Where a record stands: its block, its place, the lines before it, the land tile
    // number of the next land tile from it.
    struct Cursor {
        std::size_t block = 0;
        const std::uint8_t* record = nullptr;
        std::uint64_t line = 0;
        std::int64_t k = 0;
    };

    // Counts the lines of the record just written at p, indexing each multiple of 256 it holds.
    void placed(const std::uint8_t* p, std::uint32_t lines)
    {
        if (size_ + lines > nextIndexed_) [[unlikely]] {
            addIndexEntries(p, lines);
            size_ += lines;
            nextIndexed_ = (size_ + indexMask) & ~indexMask;
            return;
        }
        size_ += lines;
    }
    void addIndexEntries(const std::uint8_t* p, std::uint32_t lines);
    void addLandOther(facet::LandTileRecord r);
    template <class Group>
    void addGroup(const Group& r, Tag whole, Tag cut);
    // Makes room for a record of up to bytes (and the tag after it).
    void reserve(std::size_t bytes);
    void nextBlock();

    // The cursor of the record that holds line.
    Cursor find(std::uint64_t line) const noexcept;
    // Moves past NextBlock and LandNumber entries to a record.
    void settle(Cursor& c) const noexcept;
    // Lines and bytes of the record at p.
    static std::uint32_t recordLines(const std::uint8_t* p) noexcept;
    static std::size_t recordBytes(const std::uint8_t* p) noexcept;
    // Calls the core's record function on the record at c, from its line first on.
    template <class Visit>
    static std::uint32_t visitRecord(const Cursor& c, std::uint32_t first, Visit&& visit) noexcept;
    // Calls f with the record at c as the core's record type, its group entries decoded from
    // entry `from` on into statics or delimiters (255 each); returns what f returns.
    template <class F>
    static auto decode(const Cursor& c, std::size_t from, facet::StaticEntry* statics,
                       facet::DelimiterEntry* delimiters, F&& f) -> decltype(f(facet::HeaderRecord{}));

    std::vector<std::uint8_t*> blocks_;  // in use first, then the kept ones
    std::size_t currentBlock_ = 0;       // blocks_[currentBlock_] is being written (when any)
    std::uint8_t* write_ = nullptr;      // where the next record goes
    std::uint8_t* end_ = nullptr;        // end of the current block
    std::vector<IndexEntry*> index_;     // blocks of index entries, in use first, then the kept ones
    std::uint64_t size_ = 0;
    std::uint64_t nextIndexed_ = 0;  // the first multiple of 256 from size_ on: the next line indexed
    std::int64_t nextK_ = 0;         // land tile number of the next land tile record
    std::vector<Heading> headings_;
    // New blocks, each made ready while the one before is written.
    std::unique_ptr<fileio::LargeBlockSupply> supply_;
};

template <class Visit>
std::uint32_t RecordStore::visitRecord(const Cursor& c, std::uint32_t first, Visit&& visit) noexcept
{
    // Only the entries from the first line wanted on are decoded.
    const std::size_t from = first > facet::groupHeadLines ? (first - facet::groupHeadLines) / 4 : 0;
    const auto lines = [&](const auto& record) { return facet::recordLines(record, first, visit); };
    // Room for the entries only where the record has them.
    switch (c.record[0]) {
    case MemberHeading: {
        std::uint32_t number;
        std::memcpy(&number, c.record + 1, 4);
        visit(facet::DumpLine{facet::LineForm::Heading, number, 0});
        return 1;
    }
    case Statics:
    case StaticsCut: {
        std::array<facet::StaticEntry, 255> statics;
        return decode(c, from, statics.data(), nullptr, lines);
    }
    case Delimiters:
    case DelimitersCut: {
        std::array<facet::DelimiterEntry, 255> delimiters;
        return decode(c, from, nullptr, delimiters.data(), lines);
    }
    default: return decode(c, from, nullptr, nullptr, lines);
    }
}

template <class F>
auto RecordStore::decode(const Cursor& c, std::size_t from, facet::StaticEntry* statics,
                         facet::DelimiterEntry* delimiters, F&& f) -> decltype(f(facet::HeaderRecord{}))
{
    const std::uint8_t* p = c.record;
    const auto get16 = [](const std::uint8_t* q) {
        std::uint16_t v;
        std::memcpy(&v, q, 2);
        return v;
    };
    switch (p[0]) {
    case Header:
    case HeaderCut:
        return f(facet::HeaderRecord{{p[1], p[0] == Header ? p[2] : std::uint8_t{0},
                                      p[0] == Header ? p[3] : std::uint8_t{0}},
                                     p[0] == Header});
    case Land:
        return f(facet::LandTileRecord{
            {c.k >> 6, c.k & 63}, 0, {static_cast<std::int8_t>(p[1]), get16(p + 2), get16(p + 4)}});
    case LandCut: return f(facet::LandTileRecord{{c.k >> 6, c.k & 63}, 0, {}, false});
    case Statics:
    case StaticsCut: {
        const bool cut = p[0] == StaticsCut;
        const std::size_t n = cut ? p[2] : p[1];
        const std::uint8_t* q = p + (cut ? 3 : 2);
        for (std::size_t e = from; e < n; ++e) {
            const std::uint8_t* s = q + e * staticEntryBytes;
            statics[e] = {get16(s), static_cast<std::int8_t>(s[2]), get16(s + 3)};
        }
        return f(facet::StaticGroupRecord{0, p[1], {statics, n}});
    }
    case Delimiters:
    case DelimitersCut: {
        const bool cut = p[0] == DelimitersCut;
        const std::size_t n = cut ? p[2] : p[1];
        const std::uint8_t* q = p + (cut ? 3 : 2);
        for (std::size_t e = from; e < n; ++e) {
            const std::uint8_t* s = q + e * delimiterEntryBytes;
            delimiters[e] = {s[0], static_cast<std::int8_t>(s[1]), get16(s + 2)};
        }
        return f(facet::DelimiterGroupRecord{0, p[1], {delimiters, n}});
    }
    default: return decltype(f(facet::HeaderRecord{}))();
    }
}

template <class Visit>
void RecordStore::records(Visit&& visit) const
{
    if (size_ == 0)
        return;
    std::array<facet::StaticEntry, 255> statics;
    std::array<facet::DelimiterEntry, 255> delimiters;
    Cursor c = find(0);
    for (;;) {
        if (c.record[0] == MemberHeading) {
            std::uint32_t number;
            std::memcpy(&number, c.record + 1, 4);
            visit(HeadingRecord{headings_[number].name});
        } else {
            decode(c, 0, statics.data(), delimiters.data(), visit);
        }
        c.line += recordLines(c.record);
        if (c.record[0] == Land || c.record[0] == LandCut)
            ++c.k;
        c.record += recordBytes(c.record);
        if (c.line >= size_)
            return;
        settle(c);
    }
}

template <class Visit>
std::uint64_t RecordStore::scan(std::uint64_t first, std::uint64_t end, Visit&& visit) const
{
    end = end < size_ ? end : size_;
    if (first >= end)
        return end;
    Cursor c = find(first);
    std::uint64_t line = first;
    while (line < end) {
        const std::uint32_t lines = recordLines(c.record);
        bool stopped = false;
        visitRecord(c, static_cast<std::uint32_t>(line - c.line), [&](const facet::DumpLine& l) {
            if (line >= end || visit(line, l))
                return stopped = true;
            ++line;
            return false;
        });
        if (stopped)
            return line < end ? line : end;
        c.line += lines;
        if (c.record[0] == Land || c.record[0] == LandCut)
            ++c.k;
        c.record += recordBytes(c.record);
        if (line < end)
            settle(c);
    }
    return end;
}

template <class Visit>
void RecordStore::landTiles(std::uint64_t first, std::uint64_t end, Visit&& visit) const
{
    end = end < size_ ? end : size_;
    if (first >= end)
        return;
    Cursor c = find(first);
    for (;;) {
        const std::uint8_t tag = c.record[0];
        if (tag == Land) {
            std::uint16_t kr, uo;
            std::memcpy(&kr, c.record + 2, 2);
            std::memcpy(&uo, c.record + 4, 2);
            // A tile whose lines begin before first is not in the range.
            if (c.line >= first) [[likely]]
                visit(c.line, facet::BlockPosition{c.k >> 6, c.k & 63},
                      facet::LandTile{static_cast<std::int8_t>(c.record[1]), kr, uo});
            c.line += facet::landTileLines;
            c.record += landBytes;
            ++c.k;
        } else if (tag == Statics || tag == Delimiters) [[likely]] {
            // Whole groups, the other common records, stepped over without a call.
            const std::uint32_t n = c.record[1];
            c.line += facet::groupHeadLines + facet::groupEntryLines * n;
            c.record += 2 + (tag == Statics ? staticEntryBytes : delimiterEntryBytes) * n;
        } else {
            c.line += recordLines(c.record);
            c.record += recordBytes(c.record);
            if (tag == LandCut)
                ++c.k;
        }
        if (c.line >= end)
            return;
        if (c.record[0] == NextBlock || c.record[0] == LandNumber) [[unlikely]]
            settle(c);
    }
}

}  // namespace dump
