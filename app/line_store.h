// The dump's lines, kept as what the records hold: a land tile's six lines as its five bytes
// of values, a static or delimiter group as its count and the values of its entries. A line
// that does not follow a record's shape is kept whole, as a record of its own, so every line
// comes back exactly as appended. Records go into large blocks (huge pages where the system
// offers them) that a clear keeps for the next run; an index entry every 256 lines finds the
// record of any line in constant time. Text is made only for the lines somebody reads.
#pragma once

#include "facet/dump_line.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace app {

class LineStore {
public:
    // Each block is one huge page where the system has them.
    static constexpr std::size_t blockBytes = std::size_t{2} << 20;
    static constexpr unsigned indexBits = 8;  // one index entry per 256 lines

    LineStore() = default;
    ~LineStore();
    LineStore(const LineStore&) = delete;
    LineStore& operator=(const LineStore&) = delete;

    std::uint64_t size() const noexcept { return size_; }
    bool empty() const noexcept { return size_ == 0; }

    void append(const facet::DumpLine& line)
    {
        if (!take(line)) [[unlikely]]
            takeOther(line);
        if ((size_ & indexMask) == 0) [[unlikely]]
            addIndexEntry();
        ++size_;
    }

    // The line at index (below size()), exactly as it was appended.
    facet::DumpLine at(std::uint64_t index) const noexcept;

    // Writes the text of the line at index to out (facet::maxLineLength bytes); returns the end.
    char* format(std::uint64_t index, char* out) const noexcept;

    // Drops every line; the blocks are kept for the lines that come next.
    void clear() noexcept;

    // Bytes held for the lines, kept blocks included.
    std::size_t memoryBytes() const noexcept;
    // Bytes the lines take in their blocks and the index.
    std::size_t usedBytes() const noexcept;

    // Calls visit(n, line) for the lines n of [first, end) in order, until it returns true;
    // returns that line's number, or end. The quickest way through many lines.
    template <class Visit>
    std::uint64_t scan(std::uint64_t first, std::uint64_t end, Visit&& visit) const;

    // Reads lines one after another from a start line; cheaper per line than at().
    class Reader {
    public:
        Reader(const LineStore& store, std::uint64_t line) noexcept;
        // The line the next call to next() returns.
        std::uint64_t line() const noexcept { return line_; }
        // The next line; the caller keeps line() below the store's size().
        facet::DumpLine next() noexcept;

    private:
        friend class LineStore;
        void settle() noexcept;

        const LineStore* store_;
        const std::uint8_t* record_ = nullptr;
        std::size_t block_ = 0;
        std::uint64_t line_ = 0;
        std::uint64_t recordLine_ = 0;  // the record's first line
        std::int64_t k_ = 0;            // the land tile number of the next land tile record
    };

private:
    static constexpr std::uint64_t indexMask = (std::uint64_t{1} << indexBits) - 1;

    // What starts each record in a block.
    enum Tag : std::uint8_t {
        NextBlock,   // the records go on at the start of the next block
        Land,        // z, KR graphic, UO graphic: the six lines of a land tile
        Statics,     // n, then n x (graphic, z, colour): 4n + 3 lines
        Delimiters,  // n, then n x (direction, z, graphic): 4n + 3 lines
        Whole,       // one line of any shape: form, a, b
        LandNumber,  // no line: the land tile number of the next land tile record
    };
    static constexpr std::size_t landBytes = 6;
    static constexpr std::size_t staticEntryBytes = 5;
    static constexpr std::size_t delimiterEntryBytes = 4;
    static constexpr std::size_t wholeBytes = 1 + 1 + 8 + 8;
    static constexpr std::size_t landNumberBytes = 1 + 8;
    static constexpr std::size_t groupMaxBytes = 2 + 255 * staticEntryBytes;

    // Where the lines being appended stand in their record's shape.
    enum class State : std::uint8_t {
        Start,  // between records
        LandTile,
        LandZ,
        LandKR,
        LandUO,
        LandEnd,
        GroupCount,
        GroupEmpty,
        StaticGraphic,
        StaticZ,
        StaticColor,
        DelimiterDirection,
        DelimiterZ,
        DelimiterGraphic,
        EntryGap,
        GroupEnd,
    };

    // For line n * 256: the record that holds it.
    struct IndexEntry {
        std::uint32_t block;
        std::uint32_t place;  // the record's offset in its block, and (<< 21) how many lines before n * 256 it starts
        std::int64_t k;       // the land tile number of the next land tile record from there
    };
    static constexpr unsigned offsetBits = 21;
    static_assert(blockBytes <= (std::size_t{1} << offsetBits) && 4 * 255 + 3 < (1 << (32 - offsetBits)));
    static constexpr std::size_t entriesPerBlock = blockBytes / sizeof(IndexEntry);

    static bool isZero(const facet::DumpLine& l, facet::LineForm form) noexcept
    {
        return l.form == form && l.a == 0 && l.b == 0;
    }
    static bool inRange(const facet::DumpLine& l, facet::LineForm form, std::int64_t low, std::int64_t high) noexcept
    {
        return l.form == form && l.b == 0 && l.a >= low && l.a <= high;
    }
    static void put16(std::uint8_t* p, std::int64_t v) noexcept
    {
        const auto u = static_cast<std::uint16_t>(v);
        std::memcpy(p, &u, 2);
    }

    // Takes a line that continues the record being appended, or starts a land tile.
    bool take(const facet::DumpLine& l) noexcept
    {
        using F = facet::LineForm;
        switch (state_) {
        case State::Start:
            if (l.form != F::BlockPosition || l.b < 0 || l.b > 63 || l.a != (nextK_ >> 6) || l.b != (nextK_ & 63) ||
                end_ - write_ < static_cast<std::ptrdiff_t>(landBytes + 1))
                return false;
            record_ = write_;
            *record_ = Land;
            recordBlock_ = currentBlock_;
            recordLine_ = size_;
            recordK_ = nextK_;
            state_ = State::LandTile;
            return true;
        case State::LandTile:
            if (!isZero(l, F::LandTile))
                return false;
            state_ = State::LandZ;
            return true;
        case State::LandZ:
            if (!inRange(l, F::Z, -128, 127))
                return false;
            record_[1] = static_cast<std::uint8_t>(l.a);
            state_ = State::LandKR;
            return true;
        case State::LandKR:
            if (!inRange(l, F::KRGraphic, 0, 65535))
                return false;
            put16(record_ + 2, l.a);
            state_ = State::LandUO;
            return true;
        case State::LandUO:
            if (!inRange(l, F::UOGraphic, 0, 65535))
                return false;
            put16(record_ + 4, l.a);
            state_ = State::LandEnd;
            return true;
        case State::LandEnd:
            if (!isZero(l, F::Separator))
                return false;
            write_ = record_ + landBytes;
            ++nextK_;
            state_ = State::Start;
            return true;
        case State::GroupCount:
            if (!inRange(l, *record_ == Statics ? F::Type2 : F::Type1, 1, 255))
                return false;
            record_[1] = static_cast<std::uint8_t>(l.a);
            left_ = static_cast<unsigned>(l.a);
            entry_ = record_ + 2;
            state_ = State::GroupEmpty;
            return true;
        case State::GroupEmpty:
        case State::EntryGap:
            if (!isZero(l, F::Empty))
                return false;
            state_ = *record_ == Statics ? State::StaticGraphic : State::DelimiterDirection;
            return true;
        case State::StaticGraphic:
            if (!inRange(l, F::Graphics, 0, 65535))
                return false;
            put16(entry_, l.a);
            state_ = State::StaticZ;
            return true;
        case State::StaticZ:
            if (!inRange(l, F::Z, -128, 127))
                return false;
            entry_[2] = static_cast<std::uint8_t>(l.a);
            state_ = State::StaticColor;
            return true;
        case State::StaticColor:
            if (!inRange(l, F::Color, 0, 65535))
                return false;
            put16(entry_ + 3, l.a);
            entry_ += staticEntryBytes;
            state_ = --left_ == 0 ? State::GroupEnd : State::EntryGap;
            return true;
        case State::DelimiterDirection:
            if (!inRange(l, F::RelativeDirection, 0, 255))
                return false;
            entry_[0] = static_cast<std::uint8_t>(l.a);
            state_ = State::DelimiterZ;
            return true;
        case State::DelimiterZ:
            if (!inRange(l, F::Z, -128, 127))
                return false;
            entry_[1] = static_cast<std::uint8_t>(l.a);
            state_ = State::DelimiterGraphic;
            return true;
        case State::DelimiterGraphic:
            if (!inRange(l, F::Graphics, 0, 65535))
                return false;
            put16(entry_ + 2, l.a);
            entry_ += delimiterEntryBytes;
            state_ = --left_ == 0 ? State::GroupEnd : State::EntryGap;
            return true;
        case State::GroupEnd:
            if (!isZero(l, F::Separator))
                return false;
            write_ = entry_;
            state_ = State::Start;
            return true;
        }
        return false;
    }

    // A line that starts a record other than a land tile, or breaks the shape of the one
    // being appended.
    void takeOther(const facet::DumpLine& line);
    void breakRecord();
    void startRecord(const facet::DumpLine& line);
    void appendWhole(const facet::DumpLine& line);
    // Makes room for a record of up to bytes (and the tag after it).
    void reserve(std::size_t bytes);
    void nextBlock();
    void addIndexEntry();

    static std::uint16_t get16(const std::uint8_t* p) noexcept
    {
        std::uint16_t v;
        std::memcpy(&v, p, 2);
        return v;
    }
    static std::int64_t get64(const std::uint8_t* p) noexcept
    {
        std::int64_t v;
        std::memcpy(&v, p, 8);
        return v;
    }
    static std::int64_t signedByte(std::uint8_t b) noexcept { return static_cast<std::int8_t>(b); }

    // The line number line within the record at p, whose land tiles count from k.
    static facet::DumpLine decode(const std::uint8_t* p, std::uint64_t line, std::int64_t k) noexcept;
    // Lines and bytes of the complete record at p (NextBlock excluded).
    static std::uint64_t recordLines(const std::uint8_t* p) noexcept;
    static std::size_t recordBytes(const std::uint8_t* p) noexcept;
    bool isOpenRecord(const std::uint8_t* p) const noexcept { return p == record_ && state_ != State::Start; }

    std::vector<std::uint8_t*> blocks_;  // in use first, then the kept ones
    std::size_t currentBlock_ = 0;       // blocks_[currentBlock_] is being written (when any)
    std::uint8_t* write_ = nullptr;      // where the next record goes
    std::uint8_t* end_ = nullptr;        // end of the current block
    std::vector<IndexEntry*> index_;  // blocks of index entries, in use first, then the kept ones
    std::uint64_t size_ = 0;
    std::int64_t nextK_ = 0;  // land tile number of the next land tile record

    // The record that holds the last line.
    State state_ = State::Start;
    std::uint8_t* record_ = nullptr;
    std::size_t recordBlock_ = 0;
    std::uint64_t recordLine_ = 0;
    std::int64_t recordK_ = 0;
    std::uint8_t* entry_ = nullptr;  // the group entry being appended
    unsigned left_ = 0;              // group entries still to come
};

inline std::uint64_t LineStore::recordLines(const std::uint8_t* p) noexcept
{
    switch (p[0]) {
    case Land: return 6;
    case Statics:
    case Delimiters: return 4 * std::uint64_t{p[1]} + 3;
    case Whole: return 1;
    default: return 0;
    }
}

inline std::size_t LineStore::recordBytes(const std::uint8_t* p) noexcept
{
    switch (p[0]) {
    case Land: return landBytes;
    case Statics: return 2 + staticEntryBytes * p[1];
    case Delimiters: return 2 + delimiterEntryBytes * p[1];
    case Whole: return wholeBytes;
    default: return landNumberBytes;
    }
}

inline facet::DumpLine LineStore::decode(const std::uint8_t* p, std::uint64_t line, std::int64_t k) noexcept
{
    using F = facet::LineForm;
    switch (p[0]) {
    case Land:
        switch (line) {
        case 0: return {F::BlockPosition, k >> 6, k & 63};
        case 1: return {F::LandTile};
        case 2: return {F::Z, signedByte(p[1])};
        case 3: return {F::KRGraphic, get16(p + 2)};
        case 4: return {F::UOGraphic, get16(p + 4)};
        default: return {F::Separator};
        }
    case Statics:
    case Delimiters: {
        const bool statics = p[0] == Statics;
        if (line < 3) {
            if (line == 0)
                return {statics ? F::StaticTile : F::Delimiter};
            if (line == 1)
                return {statics ? F::Type2 : F::Type1, p[1]};
            return {F::Empty};
        }
        const std::uint64_t e = (line - 3) >> 2;
        const unsigned r = static_cast<unsigned>(line - 3) & 3;
        if (r == 3)
            return {e + 1 < p[1] ? F::Empty : F::Separator};
        if (statics) {
            const std::uint8_t* q = p + 2 + e * staticEntryBytes;
            if (r == 0)
                return {F::Graphics, get16(q)};
            if (r == 1)
                return {F::Z, signedByte(q[2])};
            return {F::Color, get16(q + 3)};
        }
        const std::uint8_t* q = p + 2 + e * delimiterEntryBytes;
        if (r == 0)
            return {F::RelativeDirection, q[0]};
        if (r == 1)
            return {F::Z, signedByte(q[1])};
        return {F::Graphics, get16(q + 2)};
    }
    default: return {static_cast<F>(p[1]), get64(p + 2), get64(p + 10)};
    }
}

template <class Visit>
std::uint64_t LineStore::scan(std::uint64_t first, std::uint64_t end, Visit&& visit) const
{
    end = end < size_ ? end : size_;
    if (first >= end)
        return end;
    Reader at(*this, first);
    at.settle();
    const std::uint8_t* p = at.record_;
    std::size_t block = at.block_;
    std::uint64_t recordLine = at.recordLine_;
    std::int64_t k = at.k_;
    std::uint64_t line = first;
    while (line < end) {
        const std::uint8_t tag = *p;
        if (tag == NextBlock) {
            p = blocks_[++block];
            continue;
        }
        if (tag == LandNumber) {
            k = get64(p + 1);
            p += landNumberBytes;
            continue;
        }
        const std::uint64_t lines = isOpenRecord(p) ? size_ - recordLine : recordLines(p);
        const std::uint64_t stop = recordLine + lines < end ? recordLine + lines : end;
        for (; line < stop; ++line)
            if (visit(line, decode(p, line - recordLine, k)))
                return line;
        recordLine += lines;
        if (tag == Land)
            ++k;
        p += recordBytes(p);
    }
    return end;
}

}  // namespace app
