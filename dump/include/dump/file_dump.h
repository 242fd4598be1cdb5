// The dump as the file itself: the run keeps an index of where stretches of the dump's
// lines start in the file (a checkpoint every checkpointBytes bytes, with the number of its
// first line), and the lines are made from the file's bytes when somebody reads them, by
// the core's record function. Nothing per line or per record is kept; a few stretches made
// last are cached. The file stays open while its dump is shown, and a file whose contents
// changed since the run is never read as the run's: the dump then shows one line that says so.
//
// A dump of package members holds one part per member, each under its heading line: stored
// members are read in place, zlib members inflated in spans when their lines are read, from
// the access point before them that the run kept (accessPoints()), the spans made last kept
// (at most memberCacheBytes). A damaged member keeps the lines its run read before the fault.
#pragma once

#include "dump/lru_cache.h"
#include "facet/byte_stream.h"
#include "facet/package.h"
#include "facet/ranges.h"
#include "facet/record.h"
#include "facet/record_loop.h"
#include "fileio/io_error.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <limits>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace dump {

// A member's heading line as the dump gives it back to records(): "==> NAME <==".
struct HeadingRecord {
    std::string_view name;
};

// The source no longer holds what the run read; what() is the dump's notice.
class SourceChanged : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

namespace detail {
// Passes over no record.
struct SkipNone {
    template <class Record>
    bool operator()(const Record&) const noexcept
    {
        return false;
    }
};
}  // namespace detail

class FileDump {
public:
    // The index keeps a checkpoint about every this many bytes of a source (some 28,000 lines).
    static constexpr std::size_t checkpointBytes = std::size_t{32} << 10;
    // Stretches of lines kept once made.
    static constexpr std::size_t cachedStretches = 8;
    // The spans a zlib member is inflated in, at multiples of this from its start.
    static constexpr std::size_t memberSpanBytes = std::size_t{1} << 20;
    // Inflated spans of zlib members kept, in bytes.
    static constexpr std::size_t memberCacheBytes = std::size_t{16} << 20;

    FileDump();
    ~FileDump();
    FileDump(const FileDump&) = delete;
    FileDump& operator=(const FileDump&) = delete;

    // --- Building: by the run, in this order. ---

    // Forgets everything and closes the source.
    void clear();
    // The dump of the named file: opens it and keeps it open while the dump is shown. The
    // run reads it through source(). Raises IoError when it cannot be opened.
    void openFile(const std::string& name);
    // The dump of members of package (a copy is kept): opens the package's file.
    void openPackage(const facet::Package& package);
    // The dump of bytes in memory, which must outlive the dump.
    void openMemory(std::span<const std::uint8_t> bytes);
    // The open file's or memory's bytes, for the run. A file's read ahead may read it while
    // the dump reads lines on the window's thread.
    facet::BlockSource& source();

    // Where the run over the member at index of the package keeps the access points its
    // inflate passes, for the dump's reads; null for a member too small to want them.
    std::shared_ptr<facet::AccessPoints> accessPoints(std::size_t member);

    // A part of the dump: the source's bytes, or the member at index of the package, under
    // a heading line when one is given.
    void beginPart(std::optional<std::size_t> member = std::nullopt,
                   std::optional<std::string> heading = std::nullopt);
    // The part's first lines, the header's, are known.
    void headerRead(std::uint64_t lines);
    // A checkpoint of the part, and the part's lines before it.
    void addCheckpoint(const facet::Checkpoint& checkpoint, std::uint64_t linesBefore);
    // The run over the part is over: its lines, and the place of its last complete land tile.
    void endPart(std::uint64_t lines, const facet::BlockPosition& lastTile);
    // The run is over: a source whose contents changed while it was read shows the notice.
    void runEnded();

    // --- Reading. A read that finds the source changed turns the dump into the notice. ---

    // A dump of its own over the same index, for reads on another thread: it shares the open
    // file (whose reads are positional, so a file renamed or deleted since the run is still
    // read as the run read it) and the zlib access points (which lock themselves), and keeps
    // caches of its own.
    std::unique_ptr<FileDump> readerCopy() const;
    // Whether the source no longer holds what the run read; the dump then shows the notice.
    bool checkSource() const { return checkChanged(); }

    // Lines known.
    std::uint64_t size() const noexcept { return changed_ ? 1 : size_; }
    bool empty() const noexcept { return size() == 0; }
    // The notice shown when the source changed; empty while it is as the run read it.
    const std::string& notice() const noexcept { return notice_; }

    struct Heading {
        std::uint64_t line = 0;
        std::string name;
    };
    // The headings, in dump order.
    const std::vector<Heading>& headings() const noexcept { return changed_ ? noHeadings_ : headings_; }

    // The line at index (below size()). A heading line is LineForm::Heading with the number
    // of its heading; the notice LineForm::Heading with -1.
    facet::DumpLine at(std::uint64_t index) const;
    // Writes the text of a record's line (not a heading's) to out (facet::maxLineLength
    // bytes); returns the end.
    char* format(std::uint64_t index, char* out) const;
    // The text of the line at index, a heading's included.
    std::string text(std::uint64_t index) const;
    // The text of a line at() gave.
    std::string text(const facet::DumpLine& line) const;

    // Calls visit(n, line) for the lines n of [first, end) in order, until it returns true;
    // returns that line's number, or end. Reads the source; a changed one ends the walk early.
    template <class Visit>
    std::uint64_t scan(std::uint64_t first, std::uint64_t end, Visit&& visit) const
    {
        return scan(first, end, visit, detail::SkipNone{});
    }
    // The same, passing over (without making their lines) the records skip(record) says
    // hold no line that visit can want.
    template <class Visit, class Skip>
    std::uint64_t scan(std::uint64_t first, std::uint64_t end, Visit&& visit, Skip skip) const;

    // Calls visit(record) for every record in dump order, as the core's record types, a
    // heading as a HeadingRecord. Raises SourceChanged when the source no longer gives the
    // run's records, IoError when it cannot be read; an exception from visit is passed on.
    template <class Visit>
    void records(Visit&& visit) const;

    // Calls visit(line, block, tile) for every complete land tile whose lines start in
    // [first, end), in dump order, line being its `Block X` line.
    template <class Visit>
    void landTiles(std::uint64_t first, std::uint64_t end, Visit&& visit) const;
    template <class Visit>
    void landTiles(Visit&& visit) const
    {
        landTiles(0, size(), visit);
    }

    // Where the land tile at block can stand: in each part, the lines from the last
    // checkpoint before it to the next one. A search for its line reads only those.
    struct LineRange {
        std::uint64_t first = 0;
        std::uint64_t end = 0;
    };
    std::vector<LineRange> blockLines(facet::BlockPosition block) const;

    // The complete land tiles of the parts that start in [first, end), from the index: how
    // many, and the largest X and Y of their places. Nothing once the source changed.
    struct TileExtent {
        std::uint64_t tiles = 0;
        std::int64_t maxX = 0;
        std::int64_t maxY = 0;
    };
    TileExtent tileExtent(std::uint64_t first, std::uint64_t end) const;

    // Bytes the index and the caches hold.
    std::size_t memoryBytes() const noexcept;

private:
    struct Stretch {
        facet::Checkpoint from;
        std::uint64_t line = 0;  // in the part
    };
    struct Part {
        std::optional<std::size_t> member;
        std::uint64_t headingLine = 0;  // when there is a heading
        std::size_t heading = 0;        // its number in headings_
        bool hasHeading = false;
        std::uint64_t firstLine = 0;    // of the records' lines
        std::uint64_t lines = 0;        // known so far
        std::uint64_t headerLines = 0;  // the first lines, the header's
        facet::BlockPosition lastTile;  // the place of the last complete land tile
        std::vector<Stretch> stretches;
    };
    class PartBytes;
    class MemberSpans;

    // The part whose lines (heading included) hold line.
    std::size_t partOf(std::uint64_t line) const noexcept;
    // The stretch of part that holds the part's line.
    std::size_t stretchOf(const Part& part, std::uint64_t line) const noexcept;
    // The line after the stretch.
    std::uint64_t stretchEnd(const Part& part, std::size_t stretch) const noexcept;
    // The stretch's lines, made or from the cache; null when the source changed.
    const std::vector<facet::DumpLine>* stretchLines(std::size_t part, std::size_t stretch) const;
    // Whether the member at index is inflated (not stored).
    bool isInflated(std::size_t member) const noexcept;
    // Opens the part's bytes for a read; null (and the notice shown) when the source changed.
    std::unique_ptr<PartBytes> openPart(const Part& part) const;
    // The inflated span of a zlib member that starts at start (a multiple of memberSpanBytes).
    const std::vector<std::uint8_t>& memberSpan(std::size_t member, std::uint64_t start) const;
    // Shows the notice instead of the lines.
    void markChanged() const;
    // A read gave fewer lines than the run: shows the notice when the file is no longer as
    // the run read it (its size or time differ, or they cannot be told) and returns true;
    // else the fault is the data's own (a damaged member) and the dump stays.
    bool checkChanged() const;

    // Reads the records of part from stretch `from` into view, up to the stretch that holds
    // the part's line `until` (excluded: to the end). The view is handed each record (or each
    // land tile with its line, from the part's start) as a run hands them. Returns the
    // outcome; raises SourceChanged when the source changed.
    template <class View>
    facet::RunOutcome readPart(const Part& part, std::size_t from, std::uint64_t until, View& view,
                               std::size_t blockSize, facet::ByteStream::ReadAhead ahead) const;

    std::string name_;
    // Shared with reader copies: its reads are positional, its stamp asked of the handle.
    std::shared_ptr<facet::FileSource> file_;
    std::optional<facet::FileSource::Stamp> stamp_;
    std::unique_ptr<facet::MemorySource> memory_;
    std::span<const std::uint8_t> memoryBytes_;
    std::optional<facet::Package> package_;
    std::vector<Part> parts_;
    std::vector<Heading> headings_;
    std::uint64_t size_ = 0;

    mutable bool changed_ = false;
    mutable std::string notice_;
    // The lines of the stretches made last, by part and stretch.
    mutable LruCache<std::pair<std::size_t, std::size_t>, std::vector<facet::DumpLine>> stretches_{cachedStretches};
    // The inflated spans of members read last, by member and start; a span holds fewer than
    // memberSpanBytes at the member's end or at a fault.
    mutable LruCache<std::pair<std::size_t, std::uint64_t>, std::vector<std::uint8_t>> members_{
        memberCacheBytes / memberSpanBytes};
    std::map<std::size_t, std::shared_ptr<facet::AccessPoints>> points_;  // by member
    // The inflate of the member read last, which goes on from where it stopped.
    mutable std::unique_ptr<facet::BlockSource> inflater_;
    mutable std::size_t inflaterMember_ = 0;
    static const std::vector<Heading> noHeadings_;
};

// A run's view that only indexes the dump's lines, into the part begun last.
struct IndexView {
    static constexpr bool coarseProgress = true;
    static constexpr std::size_t checkpointBytes = FileDump::checkpointBytes;
    FileDump& dump;
    std::uint64_t headerLines = 0;

    void record(const facet::HeaderRecord& r)
    {
        headerLines = facet::lineCount(r);
        dump.headerRead(headerLines);
    }
    static bool wantsLandTile(const std::uint8_t*) noexcept { return false; }
    void record(const facet::LandTileRecord&, std::uint64_t) noexcept {}
    void checkpoint(const facet::Checkpoint& c, std::uint64_t lines) { dump.addCheckpoint(c, headerLines + lines); }
    void linesRead(std::uint64_t lines, const facet::BlockPosition& last) { dump.endPart(headerLines + lines, last); }
};

// Reads the source the dump was opened on (openFile(), openMemory()) as one part, named
// name, and indexes its lines: the run of the window without its list and controls.
facet::RunOutcome indexSource(FileDump& dump, std::string_view name);

// --- Reading parts ---

// The bytes of a part for one read: a file's, memory's, a stored member's in place or an
// inflated member's.
class FileDump::PartBytes {
public:
    explicit PartBytes(facet::BlockSource& source) : source_(&source) {}
    explicit PartBytes(std::unique_ptr<facet::BlockSource> owned) : owned_(std::move(owned)), source_(owned_.get()) {}
    explicit PartBytes(std::span<const std::uint8_t> bytes)
        : owned_(std::make_unique<facet::MemorySource>(bytes)), source_(owned_.get())
    {
    }
    facet::BlockSource& source() noexcept { return *source_; }

private:
    std::unique_ptr<facet::BlockSource> owned_;
    facet::BlockSource* source_;
};

namespace detail {

// Hands the lines [first, end) of the records to visit(line, text), in order, counting the
// part's lines from the first record's; stops (by StopWalk) once visit returns true or the
// lines reach end. A record that skip(record) says holds no line of interest is only counted.
struct StopWalk {};

template <class Visit, class Skip = SkipNone>
struct LinesView {
    Visit& visit;
    std::uint64_t line;  // of the next line, in the part
    std::uint64_t first = 0;
    std::uint64_t end = std::numeric_limits<std::uint64_t>::max();
    Skip skip{};

    template <class Record>
    void record(const Record& r)
    {
        const std::uint32_t count = facet::lineCount(r);
        if (line >= end)
            throw StopWalk{};
        if (line + count <= first || skip(r)) {
            line += count;
            return;
        }
        // From the first line wanted on.
        const auto from = static_cast<std::uint32_t>(line >= first ? 0 : first - line);
        line += from;
        facet::recordLines(r, from, [&](const facet::DumpLine& l) {
            if (line >= end || visit(line, l))
                throw StopWalk{};
            ++line;
            return false;
        });
    }
};

// A failure of the visit itself (a write that failed), carried past the run, which takes an
// I/O error as the source's.
struct VisitFailed {
    std::exception_ptr error;
};

// The record as a run that read only its first lines (lines of it) hands it: cut short.
inline facet::HeaderRecord cutTo(facet::HeaderRecord r, std::uint64_t) noexcept
{
    r.complete = false;
    return r;
}
inline facet::LandTileRecord cutTo(facet::LandTileRecord r, std::uint64_t) noexcept
{
    r.complete = false;
    return r;
}
template <class Entry, std::size_t Stride>
facet::GroupRecord<Entry, Stride> cutTo(facet::GroupRecord<Entry, Stride> r, std::uint64_t lines) noexcept
{
    const std::uint64_t entries = lines > facet::groupHeadLines ? (lines - facet::groupHeadLines) / facet::groupEntryLines : 0;
    r.entries = r.entries.first(static_cast<std::size_t>(std::min<std::uint64_t>(entries, r.entries.size())));
    return r;
}

// Hands every record to visit, as it comes, up to the part's lines: a record the part's
// run cut short (its member damaged there) as cut short.
template <class Visit>
struct RecordsView {
    Visit& visit;
    std::uint64_t limit;  // the part's lines: a damaged member's bytes may go on past them
    std::uint64_t lines = 0;

    template <class Record>
    void record(const Record& r)
    {
        if (lines >= limit)
            throw StopWalk{};
        const bool cut = lines + facet::lineCount(r) > limit;
        try {
            if (cut) {
                const auto shorter = cutTo(r, limit - lines);
                lines += facet::lineCount(shorter);
                visit(shorter);
            } else {
                lines += facet::lineCount(r);
                visit(r);
            }
        } catch (const fileio::IoError&) {
            throw VisitFailed{std::current_exception()};
        }
        if (cut)
            throw StopWalk{};
    }
};

// Hands every land tile to visit with its line in the part, passing over the groups.
// The run's record loop, not its walk: most records are land tiles, in runs.
template <class Visit>
struct TilesView {
    Visit& visit;
    std::uint64_t base;  // the part's line of the first record read

    void record(const facet::HeaderRecord&) noexcept {}
    void record(const facet::LandTileRecord& r, std::uint64_t line)
    {
        if (r.complete)
            visit(base + line, r.block, r.tile);
    }
};

}  // namespace detail

template <class View>
facet::RunOutcome FileDump::readPart(const Part& part, std::size_t from, std::uint64_t until, View& view,
                                     std::size_t blockSize, facet::ByteStream::ReadAhead ahead) const
{
    const std::unique_ptr<PartBytes> bytes = openPart(part);
    if (!bytes)
        throw SourceChanged(notice_);
    std::uint64_t stop = std::numeric_limits<std::uint64_t>::max();
    const std::size_t last = stretchOf(part, until);
    if (until < part.lines && last + 1 < part.stretches.size())
        stop = part.stretches[last + 1].from.offset;
    // An inflated member's spans are the dump's own cache, read on this thread only.
    if (part.member && isInflated(*part.member))
        ahead = facet::ByteStream::ReadAhead::Off;
    try {
        facet::ByteStream in(bytes->source(), blockSize, ahead);
        return facet::readFacetRange(in, part.stretches[from].from, stop, view);
    } catch (const fileio::IoError&) {
        return {{}, std::current_exception()};
    }
}

template <class Visit, class Skip>
std::uint64_t FileDump::scan(std::uint64_t first, std::uint64_t end, Visit&& visit, Skip skip) const
{
    end = std::min(end, size());
    std::uint64_t line = first;
    while (line < end) {
        if (changed_) {
            visit(line, at(line));
            return end;
        }
        const std::size_t p = partOf(line);
        const Part& part = parts_[p];
        if (part.hasHeading && line == part.headingLine) {
            if (visit(line, facet::DumpLine{facet::LineForm::Heading, static_cast<std::int64_t>(part.heading), 0}))
                return line;
            ++line;
            continue;
        }
        const std::uint64_t partEnd = std::min(end, part.firstLine + part.lines);
        const std::size_t s = stretchOf(part, line - part.firstLine);
        // From the stretch's start, the lines before first passed over.
        bool stopped = false;
        std::uint64_t at = 0;
        const auto each = [&](std::uint64_t n, const facet::DumpLine& l) {
            if (visit(part.firstLine + n, l)) {
                stopped = true;
                at = part.firstLine + n;
                return true;
            }
            return false;
        };
        detail::LinesView<decltype(each), Skip> view{each, part.stretches[s].line, line - part.firstLine,
                                                     partEnd - part.firstLine, skip};
        try {
            // A read ahead's thread pays for itself over many lines, not over a few.
            readPart(part, s, partEnd - part.firstLine - 1, view, facet::ByteStream::defaultBlockSize,
                     partEnd - line > (std::uint64_t{1} << 18) ? facet::ByteStream::ReadAhead::On
                                                                : facet::ByteStream::ReadAhead::Off);
        } catch (const detail::StopWalk&) {
        } catch (const SourceChanged&) {
            return end;
        }
        if (stopped)
            return at;
        if (part.firstLine + view.line < partEnd && checkChanged())
            return end;  // fewer lines than the run read: the source changed
        line = partEnd;
    }
    return end;
}

template <class Visit>
void FileDump::records(Visit&& visit) const
{
    if (changed_)
        throw SourceChanged(notice_);
    for (const Part& part : parts_) {
        if (part.hasHeading)
            visit(HeadingRecord{headings_[part.heading].name});
        if (part.lines == 0)
            continue;
        detail::RecordsView<Visit> view{visit, part.lines};
        facet::RunOutcome outcome;
        try {
            outcome = readPart(part, 0, part.lines, view, facet::ByteStream::defaultBlockSize,
                               facet::ByteStream::ReadAhead::On);
        } catch (const detail::StopWalk&) {
        } catch (const detail::VisitFailed& failed) {
            std::rethrow_exception(failed.error);
        }
        if (view.lines < part.lines) {
            if (checkChanged())
                throw SourceChanged(notice_);
            if (outcome.error)
                std::rethrow_exception(outcome.error);
            throw fileio::IoError(fileio::io_code::ReadBeyondEnd);
        }
    }
}

template <class Visit>
void FileDump::landTiles(std::uint64_t first, std::uint64_t end, Visit&& visit) const
{
    end = std::min(end, size());
    if (changed_ || first >= end)
        return;
    for (std::size_t p = partOf(first); p < parts_.size(); ++p) {
        const Part& part = parts_[p];
        if (part.firstLine >= end)
            return;
        if (part.lines == 0 || part.firstLine + part.lines <= first)
            continue;
        const std::uint64_t from = first > part.firstLine ? first - part.firstLine : 0;
        const std::uint64_t to = std::min(end - part.firstLine, part.lines);
        const std::size_t s = stretchOf(part, from);
        // The run's header lines come before the loop's first record.
        const std::uint64_t base = s == 0 ? part.headerLines : part.stretches[s].line;
        const auto each = [&](std::uint64_t line, facet::BlockPosition block, const facet::LandTile& tile) {
            if (line >= from && line < to)
                visit(part.firstLine + line, block, tile);
        };
        detail::TilesView<decltype(each)> view{each, base};
        try {
            readPart(part, s, to - 1, view, facet::ByteStream::defaultBlockSize, facet::ByteStream::ReadAhead::On);
        } catch (const SourceChanged&) {
            return;
        }
    }
}

}  // namespace dump
