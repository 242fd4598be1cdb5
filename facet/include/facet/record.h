// The records of a facet file as a run reads them, and the one place where a record becomes
// its dump lines. Every front end (the command line's output, the window's painting, copying
// and find) and every test takes a record's text from recordLines() or formatRecord().
//
// A record can be cut short by a failing read: it then shows the lines written before the
// read, as the run's output always has (a land tile its first two, a group the entries read
// so far, each followed by its empty line).
#pragma once

#include "facet/dump_line.h"
#include "facet/layout.h"

#include <cstddef>
#include <cstdint>
#include <span>

namespace facet {

// Numbering of land tiles: the k-th (from 0) is X = k div 64, Y = k mod 64.
struct BlockPosition {
    std::int64_t x = 0;
    std::int64_t y = -1;

    friend bool operator==(const BlockPosition&, const BlockPosition&) = default;
};

// The 3-byte header. Cut short, only its facet byte was read.
struct HeaderRecord {
    FacetHeader header;
    bool complete = true;
};

// One land tile: where it stands in the numbering, where its body starts in the file, and
// what it holds. Cut short, its body was not read.
struct LandTileRecord {
    BlockPosition block;
    std::uint64_t offset = 0;
    LandTile tile;
    bool complete = true;
};

// A group of count entries. entries holds those read: all of them, unless the group was
// cut short. offset is where the first entry's bytes start; the others follow at a fixed
// stride (the entry and the bytes passed over after it).
template <class Entry, std::size_t Stride>
struct GroupRecord {
    static constexpr std::size_t stride = Stride;
    std::uint64_t offset = 0;
    std::uint8_t count = 0;
    std::span<const Entry> entries;

    bool complete() const noexcept { return entries.size() == count; }
    std::uint64_t entryOffset(std::size_t i) const noexcept { return offset + i * stride; }
};
using StaticGroupRecord = GroupRecord<StaticEntry, StaticEntry::size + StaticEntry::gap>;
using DelimiterGroupRecord = GroupRecord<DelimiterEntry, DelimiterEntry::size + DelimiterEntry::gap>;

// Lines of each record.
inline constexpr std::uint32_t headerLines = 5;
inline constexpr std::uint32_t landTileLines = 6;
inline constexpr std::uint32_t groupHeadLines = 3;  // kind, count, empty line
inline constexpr std::uint32_t groupEntryLines = 4;  // three values, then an empty line or the separator

inline std::uint32_t lineCount(const HeaderRecord& r) noexcept { return r.complete ? headerLines : 1; }
inline std::uint32_t lineCount(const LandTileRecord& r) noexcept { return r.complete ? landTileLines : 2; }
template <class Entry, std::size_t Stride>
std::uint32_t lineCount(const GroupRecord<Entry, Stride>& r) noexcept
{
    return groupHeadLines + groupEntryLines * static_cast<std::uint32_t>(r.entries.size());
}

// Calls visit(line) for the record's lines from number first (counted within the record)
// on, in order, until visit returns true; returns the number of the line it stopped at, or
// lineCount(r). This is where the dump's record shapes are written. Always inlined and
// written out line by line, so that a caller that starts at 0 and never stops gets
// straight-line code with each line's form known.
#if defined(__GNUC__)
#define FACET_ALWAYS_INLINE [[gnu::always_inline]] inline
#else
#define FACET_ALWAYS_INLINE inline
#endif

namespace detail {

// Hands on the lines from first on and counts every line, handed on or not.
template <class Visit>
struct LineEmitter {
    Visit& visit;
    std::uint32_t first;
    std::uint32_t line = 0;

    // True when visit asked to stop at this line.
    FACET_ALWAYS_INLINE bool operator()(const DumpLine& l)
    {
        if (line >= first && visit(l))
            return true;
        ++line;
        return false;
    }
};

// The lines of each entry kind, in dump order.
template <class Emit>
FACET_ALWAYS_INLINE bool entryLines(const StaticEntry& e, Emit& out)
{
    return out({LineForm::Graphics, e.graphic}) || out({LineForm::Z, e.z}) || out({LineForm::Color, e.color});
}
template <class Emit>
FACET_ALWAYS_INLINE bool entryLines(const DelimiterEntry& e, Emit& out)
{
    return out({LineForm::RelativeDirection, e.direction}) || out({LineForm::Z, e.z}) ||
           out({LineForm::Graphics, e.graphic});
}

inline constexpr LineForm groupKindForm(const StaticEntry*) noexcept { return LineForm::StaticTile; }
inline constexpr LineForm groupCountForm(const StaticEntry*) noexcept { return LineForm::Type2; }
inline constexpr LineForm groupKindForm(const DelimiterEntry*) noexcept { return LineForm::Delimiter; }
inline constexpr LineForm groupCountForm(const DelimiterEntry*) noexcept { return LineForm::Type1; }

}  // namespace detail

template <class Visit>
FACET_ALWAYS_INLINE std::uint32_t recordLines(const HeaderRecord& r, std::uint32_t first, Visit&& visit)
{
    detail::LineEmitter<Visit> out{visit, first};
    if (out({LineForm::Facet, r.header.facet}) || !r.complete)
        return out.line;
    if (out({LineForm::FirstType, r.header.firstType}) || out({LineForm::SecondType, r.header.secondType}) ||
        out({LineForm::HeaderBlock, r.header.block()}) || out({LineForm::Separator}))
        return out.line;
    return out.line;
}

template <class Visit>
FACET_ALWAYS_INLINE std::uint32_t recordLines(const LandTileRecord& r, std::uint32_t first, Visit&& visit)
{
    detail::LineEmitter<Visit> out{visit, first};
    if (out({LineForm::BlockPosition, r.block.x, r.block.y}) || out({LineForm::LandTile}) || !r.complete)
        return out.line;
    if (out({LineForm::Z, r.tile.z}) || out({LineForm::KRGraphic, r.tile.krGraphic}) ||
        out({LineForm::UOGraphic, r.tile.uoGraphic}) || out({LineForm::Separator}))
        return out.line;
    return out.line;
}

template <class Entry, std::size_t Stride, class Visit>
FACET_ALWAYS_INLINE std::uint32_t recordLines(const GroupRecord<Entry, Stride>& r, std::uint32_t first,
                                              Visit&& visit)
{
    detail::LineEmitter<Visit> out{visit, first};
    const auto* kind = static_cast<const Entry*>(nullptr);
    if (out({detail::groupKindForm(kind)}) || out({detail::groupCountForm(kind), r.count}) ||
        out({LineForm::Empty}))
        return out.line;
    // Straight to the entry that holds line first.
    std::size_t e = first > groupHeadLines ? (first - groupHeadLines) / groupEntryLines : 0;
    out.line = groupHeadLines + static_cast<std::uint32_t>(e) * groupEntryLines;
    for (; e < r.entries.size(); ++e) {
        // After the last of count entries the group ends; between two, an empty line.
        if (detail::entryLines(r.entries[e], out) ||
            out({e + 1 < r.count ? LineForm::Empty : LineForm::Separator}))
            return out.line;
    }
    return out.line;
}

// Writes the record's lines, each ended by LF, to out, which must hold maxRecordText(r)
// bytes; returns the end of what was written.
inline constexpr std::size_t maxLineText = maxLineLength + 1;
template <class Record>
std::size_t maxRecordText(const Record& r) noexcept
{
    return lineCount(r) * maxLineText;
}

namespace detail {

// Writes each line it is given, ended by LF.
struct TextWriter {
    char* out;
    FACET_ALWAYS_INLINE bool operator()(const DumpLine& line) noexcept
    {
        out = formatLine(line, out);
        *out++ = '\n';
        return false;
    }
};

}  // namespace detail

template <class Record>
FACET_ALWAYS_INLINE char* formatRecord(const Record& r, char* out) noexcept
{
    detail::TextWriter writer{out};
    recordLines(r, 0, writer);
    return writer.out;
}

}  // namespace facet
