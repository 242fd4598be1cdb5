// The records of a facet file as a run reads them, and the one place where a record becomes
// its dump lines. Every front end (the command line's output, the window's painting, copying
// and find) and every test takes a record's text from recordLines() or formatRecord();
// formatRecord() and RecordFormatter write the same text from templates made of the same
// form texts, for the command line's output.
//
// A record can be cut short by a failing read: it then shows the lines written before the
// read, as the run's output always has (a land tile its first two, a group the entries read
// so far, each followed by its empty line).
#pragma once

#include "facet/dump_line.h"
#include "facet/layout.h"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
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
// bytes; returns the end of what was written. Bytes after the end, within that bound,
// may be overwritten.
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

// The fixed text between two numbers of a record, made from the forms' own texts: the
// line break that ends the line of the number before (afterNumber), then the forms' texts,
// each but the last ended by a line break, and the last too when endLine. It is copied as
// one block of Size bytes, the smallest of 16 and 32 that holds it.
template <std::size_t Size>
struct Segment {
    char text[Size] = {};
    std::uint8_t length = 0;
};

template <std::size_t Size>
constexpr Segment<Size> segment(std::initializer_list<LineForm> forms, bool afterNumber, bool endLine)
{
    Segment<Size> s;
    const auto put = [&s](char c) {
        if (s.length == Size)
            throw "segment too long";  // not a constant expression: the build fails
        s.text[s.length++] = c;
    };
    if (afterNumber)
        put('\n');
    bool first = true;
    for (const LineForm f : forms) {
        if (!first)
            put('\n');
        first = false;
        const FormText& t = formTexts[static_cast<std::size_t>(f)];
        for (std::size_t k = 0; k < t.length; ++k)
            put(t.text[k]);
    }
    if (endLine)
        put('\n');
    return s;
}

template <std::size_t Size>
FACET_ALWAYS_INLINE char* put(const Segment<Size>& s, char* out) noexcept
{
    std::memcpy(out, s.text, Size);
    return out + s.length;
}

// Land tile, after the block line's Y: the kind line and each number's name.
inline constexpr auto landHead = segment<16>({LineForm::LandTile, LineForm::Z}, true, false);
inline constexpr auto landCut = segment<16>({LineForm::LandTile}, true, true);
inline constexpr auto landKr = segment<16>({LineForm::KRGraphic}, true, false);
inline constexpr auto landUo = segment<16>({LineForm::UOGraphic}, true, false);
// After a group's count, or the last number of an entry: the empty line, or the separator.
inline constexpr auto emptyLine = segment<16>({LineForm::Empty}, true, true);
inline constexpr auto separator = segment<32>({LineForm::Separator}, true, true);
inline constexpr auto staticHead = segment<32>({LineForm::StaticTile, LineForm::Type2}, false, false);
inline constexpr auto staticGraphic = segment<16>({LineForm::Graphics}, false, false);
inline constexpr auto staticZ = segment<16>({LineForm::Z}, true, false);
inline constexpr auto staticColor = segment<16>({LineForm::Color}, true, false);
inline constexpr auto delimiterHead = segment<32>({LineForm::Delimiter, LineForm::Type1}, false, false);
inline constexpr auto delimiterDirection = segment<32>({LineForm::RelativeDirection}, false, false);
inline constexpr auto delimiterZ = segment<16>({LineForm::Z}, true, false);
inline constexpr auto delimiterGraphic = segment<16>({LineForm::Graphics}, true, false);

FACET_ALWAYS_INLINE char* entryText(const StaticEntry& e, char* out) noexcept
{
    out = putShort(e.graphic, put(staticGraphic, out));
    out = putSignedByte(e.z, put(staticZ, out));
    return putShort(e.color, put(staticColor, out));
}
FACET_ALWAYS_INLINE char* entryText(const DelimiterEntry& e, char* out) noexcept
{
    out = putByte(e.direction, put(delimiterDirection, out));
    out = putSignedByte(e.z, put(delimiterZ, out));
    return putShort(e.graphic, put(delimiterGraphic, out));
}
inline const Segment<32>& groupHead(const StaticEntry*) noexcept { return staticHead; }
inline const Segment<32>& groupHead(const DelimiterEntry*) noexcept { return delimiterHead; }

}  // namespace detail

// Writes records as text, the same as recordLines() with formatLine() gives, from
// templates: the fixed text between a record's numbers is copied as one block, and the
// block line's text up to Y is made once per X and kept.
class RecordFormatter {
public:
    RecordFormatter() noexcept { setPrefix(0); }

    char* format(const HeaderRecord& r, char* out) noexcept
    {
        detail::TextWriter writer{out};
        recordLines(r, 0, writer);
        return writer.out;
    }

    FACET_ALWAYS_INLINE char* format(const LandTileRecord& r, char* out) noexcept
    {
        if (r.block.x != prefixX_) [[unlikely]]
            setPrefix(r.block.x);
        std::memcpy(out, prefix_, 32);
        if (prefixLength_ > 32) [[unlikely]]
            std::memcpy(out + 32, prefix_ + 32, sizeof prefix_ - 32);
        out += prefixLength_;
        if (static_cast<std::uint64_t>(r.block.y) < 256) [[likely]] {
            out = detail::putByte(static_cast<std::uint8_t>(r.block.y), out);
        } else {
            out = formatDecimal(r.block.y, out);
        }
        if (!r.complete)
            return detail::put(detail::landCut, out);
        out = detail::putSignedByte(r.tile.z, detail::put(detail::landHead, out));
        out = detail::putShort(r.tile.krGraphic, detail::put(detail::landKr, out));
        out = detail::putShort(r.tile.uoGraphic, detail::put(detail::landUo, out));
        return detail::put(detail::separator, out);
    }

    template <class Entry, std::size_t Stride>
    FACET_ALWAYS_INLINE char* format(const GroupRecord<Entry, Stride>& r, char* out) noexcept
    {
        out = detail::put(detail::groupHead(static_cast<const Entry*>(nullptr)), out);
        out = detail::put(detail::emptyLine, detail::putByte(r.count, out));
        const Entry* e = r.entries.data();
        const std::size_t n = r.entries.size();
        for (std::size_t i = 0; i < n; ++i) {
            out = detail::entryText(e[i], out);
            // Between two of count entries an empty line; after the last the separator.
            out = i + 1 < r.count ? detail::put(detail::emptyLine, out) : detail::put(detail::separator, out);
        }
        return out;
    }

private:
    void setPrefix(std::int64_t x) noexcept
    {
        const detail::FormText& t = detail::formTexts[static_cast<std::size_t>(LineForm::BlockPosition)];
        char* p = prefix_;
        std::memcpy(p, t.text, t.length);
        p = formatDecimal(x, p + t.length);
        std::memcpy(p, detail::blockInfix, detail::blockInfixLength);
        prefixLength_ = static_cast<std::size_t>(p + detail::blockInfixLength - prefix_);
        prefixX_ = x;
    }

    char prefix_[48];  // "Block X = " X ", Y = ", at most 36 bytes
    std::size_t prefixLength_ = 0;
    std::int64_t prefixX_ = 0;
};

template <class Record>
FACET_ALWAYS_INLINE char* formatRecord(const Record& r, char* out) noexcept
{
    RecordFormatter f;
    return f.format(r, out);
}

}  // namespace facet
