/*
 * Keeps an index of a dump's parts and of the stretches of lines between their checkpoints, and
 * makes lines again from the source when asked. A run fills it in order: an open function, then
 * for each part beginPart(), headerRead(), addCheckpoint() and endPart() as met, then runEnded().
 * A lookup goes from at() through partOf() and stretchOf() to stretchLines(), which walks one
 * stretch and caches its lines; inflated members have a second cache of spans. The const readers
 * change these caches without a lock, so threads must not share one FileDump: readerCopy() gives
 * each its own.
 */
#include "dump/file_dump.h"

#include "facet/dump_line.h"
#include "facet/run.h"

#include <algorithm>
#include <iterator>
#include <utility>

namespace dump {

const std::vector<FileDump::Heading> FileDump::noHeadings_;

FileDump::FileDump() = default;
FileDump::~FileDump() = default;

void FileDump::clear()
{
    name_.clear();
    file_.reset();
    stamp_.reset();
    memory_.reset();
    memoryBytes_ = {};
    package_.reset();
    parts_.clear();
    headings_.clear();
    size_ = 0;
    changed_ = false;
    notice_.clear();
    stretches_.clear();
    members_.clear();
    points_.clear();
    inflater_.reset();
}

// clear() comes first, so a file that cannot be opened leaves an empty dump and not the one
// before. The stamp taken here is what every later check for a changed file compares with.
void FileDump::openFile(const std::string& name)
{
    clear();
    file_ = std::make_shared<facet::FileSource>(name);
    name_ = name;
    stamp_ = file_->stamp();
}

void FileDump::openPackage(const facet::Package& package)
{
    clear();
    file_ = std::make_shared<facet::FileSource>(package.name());
    name_ = package.name();
    stamp_ = file_->stamp();
    package_ = package;
}

// Keeps a view of bytes, not a copy: they must outlive this dump and every readerCopy() made from
// it. There is no stamp, so such a dump is never found changed.
void FileDump::openMemory(std::span<const std::uint8_t> bytes)
{
    clear();
    memory_ = std::make_unique<facet::MemorySource>(bytes);
    memoryBytes_ = bytes;
}

// The index is copied as it stands now, while the file and the access points are shared. The line
// and span caches and the inflater start empty in the copy, since each reader changes its own.
std::unique_ptr<FileDump> FileDump::readerCopy() const
{
    auto copy = std::make_unique<FileDump>();
    if (memory_) {
        copy->memory_ = std::make_unique<facet::MemorySource>(memoryBytes_);
        copy->memoryBytes_ = memoryBytes_;
    }
    copy->file_ = file_;
    copy->name_ = name_;
    copy->stamp_ = stamp_;  // the run's: a file changed since then is found changed
    copy->package_ = package_;
    copy->parts_ = parts_;
    copy->headings_ = headings_;
    copy->size_ = size_;
    copy->changed_ = changed_;
    copy->notice_ = notice_;
    copy->points_ = points_;
    return copy;
}

// One of the open functions must have succeeded before; memory wins over the file.
facet::BlockSource& FileDump::source()
{
    if (memory_)
        return *memory_;
    return *file_;
}

// Made on the first request and then kept, so that the run's inflate and memberSpan() use the same
// points. A member that fits in one span gets none: its only span starts at 0, where no point
// could shorten the way. The call may change points_, so it belongs on the thread that owns the
// dump.
std::shared_ptr<facet::AccessPoints> FileDump::accessPoints(std::size_t member)
{
    if (!package_ || member >= package_->members().size() || !isInflated(member) ||
        package_->members()[member].size <= memberSpanBytes)
        return nullptr;
    std::shared_ptr<facet::AccessPoints>& points = points_[member];
    if (!points)
        points = std::make_shared<facet::AccessPoints>(package_->members()[member].size);
    return points;
}

// Does not test the range: member must be an index into the package's members.
bool FileDump::isInflated(std::size_t member) const noexcept
{
    return package_ && package_->members()[member].method != static_cast<std::uint16_t>(facet::PackageMethod::Stored);
}

void FileDump::beginPart(std::optional<std::size_t> member, std::optional<std::string> heading)
{
    Part part;
    part.member = member;
    if (heading) {
        part.hasHeading = true;
        part.headingLine = size_;
        part.heading = headings_.size();
        headings_.push_back({size_, std::move(*heading)});
        ++size_;
    }
    part.firstLine = size_;
    part.stretches.push_back({facet::Checkpoint{}, 0});
    parts_.push_back(std::move(part));
}

void FileDump::headerRead(std::uint64_t lines)
{
    stretches_.clear();  // made while the part was shorter
    Part& part = parts_.back();
    part.headerLines = lines;
    part.lines = lines;
    size_ = part.firstLine + lines;
}

// Only the lines before the checkpoint count as readable yet. The new stretch is empty until the
// next step lengthens the part, so at() cannot reach into it. The stretch before it grows, for
// example from 5 header lines to 1000, and a cached vector of 5 would be indexed past its end.
void FileDump::addCheckpoint(const facet::Checkpoint& checkpoint, std::uint64_t linesBefore)
{
    stretches_.clear();  // made while the part was shorter
    Part& part = parts_.back();
    part.stretches.push_back({checkpoint, linesBefore});
    part.lines = linesBefore;
    size_ = part.firstLine + linesBefore;
}

void FileDump::endPart(std::uint64_t lines, const facet::BlockPosition& lastTile)
{
    stretches_.clear();  // made while the part was shorter
    Part& part = parts_.back();
    // A checkpoint at the part's very end starts no lines.
    while (part.stretches.size() > 1 && part.stretches.back().line >= lines)
        part.stretches.pop_back();
    part.lines = lines;
    part.lastTile = lastTile;
    size_ = part.firstLine + lines;
}

// Finds a file that changed while the run was reading it; a stamp that cannot be read counts as a
// change.
void FileDump::runEnded()
{
    if (!file_ || !stamp_)
        return;
    try {
        if (file_->stamp() != *stamp_)
            markChanged();
    } catch (const fileio::IoError&) {
        markChanged();
    }
}

// Lasts until clear(). The caches go too, so that no line of the old contents is shown beside the
// notice.
void FileDump::markChanged() const
{
    if (changed_)
        return;
    changed_ = true;
    notice_ = name_ + " has changed since it was read: press Start to read it again";
    stretches_.clear();
    members_.clear();
    inflater_.reset();
}

bool FileDump::checkChanged() const
{
    if (changed_)
        return true;
    if (memory_)
        return false;
    try {
        if (file_ && stamp_ && file_->stamp() == *stamp_)
            return false;
    } catch (const fileio::IoError&) {
    }
    markChanged();
    return true;
}

std::size_t FileDump::partOf(std::uint64_t line) const noexcept
{
    // The last part that starts at or before line.
    const auto after = std::upper_bound(parts_.begin(), parts_.end(), line, [](std::uint64_t n, const Part& p) {
        return n < (p.hasHeading ? p.headingLine : p.firstLine);
    });
    return after == parts_.begin() ? 0 : static_cast<std::size_t>(std::distance(parts_.begin(), after) - 1);
}

// Here line counts from the part's first line, not from the dump's. Of stretches that start at the
// same line the last is taken.
std::size_t FileDump::stretchOf(const Part& part, std::uint64_t line) const noexcept
{
    const auto after = std::upper_bound(part.stretches.begin(), part.stretches.end(), line,
                                        [](std::uint64_t n, const Stretch& s) { return n < s.line; });
    return after == part.stretches.begin() ? 0
                                           : static_cast<std::size_t>(std::distance(part.stretches.begin(), after) - 1);
}

// The last stretch ends with the part, so its end moves while a run is still adding lines.
std::uint64_t FileDump::stretchEnd(const Part& part, std::size_t stretch) const noexcept
{
    return stretch + 1 < part.stretches.size() ? part.stretches[stretch + 1].line : part.lines;
}

// A zlib member's bytes as the dump reads them: from its inflated spans.
class FileDump::MemberSpans final : public facet::BlockSource {
public:
    MemberSpans(const FileDump& dump, std::size_t member) : dump_(dump), member_(member) {}
    std::uint64_t size() override { return dump_.package_->members()[member_].size; }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::uint64_t at = offset + done;
            // Rounds down to the span's start: if spans had 1000 bytes, offset 2500 would be byte
            // 500 of the span at 2000. The bytes are copied before the next span is asked for, as
            // that call may replace this one in the cache.
            const std::uint64_t start = at - at % memberSpanBytes;
            const std::vector<std::uint8_t>& span = dump_.memberSpan(member_, start);
            if (at - start >= span.size())
                break;  // the end of the member, or of its bytes before a fault
            const std::size_t n = std::min<std::size_t>(out.size() - done, span.size() - static_cast<std::size_t>(at - start));
            std::copy_n(span.begin() + static_cast<std::ptrdiff_t>(at - start), n, out.begin() + static_cast<std::ptrdiff_t>(done));
            done += n;
        }
        return done;
    }

private:
    const FileDump& dump_;
    std::size_t member_;
};

// Null means that the source has changed. The stamp is compared at each opening, before any byte
// is read, because the index's offsets hold only for the file the run read.
std::unique_ptr<FileDump::PartBytes> FileDump::openPart(const Part& part) const
{
    if (changed_)
        return nullptr;
    if (memory_)
        return std::make_unique<PartBytes>(*memory_);
    // The file must be as the run read it.
    try {
        if (!file_ || !stamp_ || file_->stamp() != *stamp_) {
            markChanged();
            return nullptr;
        }
    } catch (const fileio::IoError&) {
        markChanged();
        return nullptr;
    }
    if (!part.member)
        return std::make_unique<PartBytes>(*file_);
    if (isInflated(*part.member))
        return std::make_unique<PartBytes>(std::make_unique<MemberSpans>(*this, *part.member));
    try {
        return std::make_unique<PartBytes>(package_->open(*file_, package_->members()[*part.member]));
    } catch (const fileio::IoError&) {
        // The run read it, and the file is unchanged: no bytes now is a fault of the read.
        return std::make_unique<PartBytes>(std::span<const std::uint8_t>());
    }
}

const std::vector<std::uint8_t>& FileDump::memberSpan(std::size_t member, std::uint64_t start) const
{
    if (const std::vector<std::uint8_t>* held = members_.find({member, start}))
        return *held;
    const facet::PackageMember& entry = package_->members()[member];
    std::vector<std::uint8_t> bytes = members_.recycled();
    // The inner minimum keeps the subtraction from wrapping: a start past the member's end gives 0
    // bytes.
    bytes.resize(static_cast<std::size_t>(std::min<std::uint64_t>(memberSpanBytes, entry.size - std::min<std::uint64_t>(start, entry.size))));
    std::size_t have = 0;
    try {
        // The inflater stays open between calls, so that spans of the same member can go on with
        // it; another member needs a new one.
        if (!inflater_ || inflaterMember_ != member) {
            inflater_.reset();
            // A damaged member's bytes end at its fault: the run's lines end before it.
            inflater_ = package_->open(*file_, entry, {points_.count(member) ? points_.at(member) : nullptr, true});
            inflaterMember_ = member;
        }
        while (have < bytes.size()) {
            const std::size_t got = inflater_->readAt(start + have, std::span<std::uint8_t>(bytes).subspan(have));
            if (got == 0)
                break;
            have += got;
        }
    } catch (const fileio::IoError&) {
        inflater_.reset();  // read again from the start the next time
    }
    // The span is cut to what was read, and its short length tells readAt() where the bytes end.
    bytes.resize(have);
    return members_.put({member, start}, std::move(bytes));
}

// Null when the source has changed; otherwise exactly as many lines as the index counts for the
// stretch, which at() relies on. The pointer leads into the cache, so use it before asking for
// another stretch.
const std::vector<facet::DumpLine>* FileDump::stretchLines(std::size_t part, std::size_t stretch) const
{
    if (const std::vector<facet::DumpLine>* held = stretches_.find({part, stretch}))
        return held;
    const Part& p = parts_[part];
    const std::uint64_t first = p.stretches[stretch].line;
    const std::uint64_t count = stretchEnd(p, stretch) - first;
    std::vector<facet::DumpLine> lines = stretches_.recycled();
    lines.clear();
    lines.reserve(count);
    const auto each = [&](std::uint64_t, const facet::DumpLine& l) {
        // True only at the first line past the stretch, when all its lines are held.
        if (lines.size() == count)
            return true;
        lines.push_back(l);
        return false;
    };
    detail::LinesView<decltype(each)> view{each, first};
    try {
        // A stretch is small: no read ahead.
        readPart(p, stretch, first, view, checkpointBytes + facet::walkTail + 4096, facet::ByteStream::ReadAhead::Off);
    } catch (const detail::StopWalk&) {
    } catch (const SourceChanged&) {
        return nullptr;
    }
    if (lines.size() != count) {
        // Too few lines have two causes: a file changed during the walk, which voids the whole
        // dump, or data that cannot be read.
        if (checkChanged())
            return nullptr;
        // The data's own fault: the lines that cannot be made read as empty.
        lines.resize(count, facet::DumpLine{facet::LineForm::Heading, -1, 0});
    }
    return &stretches_.put({part, stretch}, std::move(lines));
}

// A heading carries its index in headings_ as its first value; -1 there stands for no heading, and
// text() answers it with the notice, which is empty unless the source has changed.
facet::DumpLine FileDump::at(std::uint64_t index) const
{
    const facet::DumpLine notice{facet::LineForm::Heading, -1, 0};
    if (changed_ || index >= size_)
        return notice;
    const std::size_t p = partOf(index);
    const Part& part = parts_[p];
    if (part.hasHeading && index == part.headingLine)
        return {facet::LineForm::Heading, static_cast<std::int64_t>(part.heading), 0};
    const std::uint64_t line = index - part.firstLine;
    const std::size_t s = stretchOf(part, line);
    const std::vector<facet::DumpLine>* lines = stretchLines(p, s);
    if (!lines)
        return notice;
    return (*lines)[static_cast<std::size_t>(line - part.stretches[s].line)];
}

// Writes nothing for a heading or a notice and returns out as it was; their text comes from
// text().
char* FileDump::format(std::uint64_t index, char* out) const
{
    const facet::DumpLine line = at(index);
    if (line.form == facet::LineForm::Heading)
        return out;
    return facet::formatLine(line, out);
}

std::string FileDump::text(const facet::DumpLine& line) const
{
    if (line.form != facet::LineForm::Heading)
        return facet::formatLine(line);
    if (changed_ || line.a < 0 || static_cast<std::size_t>(line.a) >= headings_.size())
        return notice_;
    return facet::headingLine(headings_[static_cast<std::size_t>(line.a)].name);
}

std::string FileDump::text(std::uint64_t index) const
{
    return text(at(index));
}

// Gives at most one range for each part: the whole stretch that holds the block's tile, in which
// the caller still has to look for the line.
std::vector<FileDump::LineRange> FileDump::blockLines(facet::BlockPosition block) const
{
    std::vector<LineRange> ranges;
    // The largest x for which x * 64 + 63 still fits, so that number() cannot overflow.
    constexpr std::int64_t largestX = (std::numeric_limits<std::int64_t>::max() - 63) / 64;
    if (changed_ || block.y < 0 || block.y > 63 || block.x < 0 || block.x > largestX)
        return ranges;
    // Land tiles are numbered in file order: a checkpoint's is the one before it.
    const auto number = [](const facet::BlockPosition& b) { return b.x * 64 + b.y; };
    const std::int64_t k = number(block);
    for (const Part& part : parts_) {
        // A part whose land tiles end before it holds none there.
        if (part.lines == 0 || number(part.lastTile) < k)
            continue;
        // Takes the last stretch whose checkpoint's tile is before k. With checkpoints at tiles 99
        // and 199, tile 150 is in the stretch from 99, and so is tile 199, since its checkpoint
        // comes after it.
        const auto after = std::partition_point(part.stretches.begin(), part.stretches.end(),
                                                [&](const Stretch& s) { return number(s.from.block) < k; });
        const std::size_t s =
            after == part.stretches.begin() ? 0 : static_cast<std::size_t>(std::distance(part.stretches.begin(), after) - 1);
        ranges.push_back({part.firstLine + part.stretches[s].line, part.firstLine + stretchEnd(part, s)});
    }
    return ranges;
}

// A part counts whole when its first line, heading included, is in [first, end), and not at all
// otherwise. A last tile with a negative y means no land tiles.
FileDump::TileExtent FileDump::tileExtent(std::uint64_t first, std::uint64_t end) const
{
    TileExtent extent;
    if (changed_)
        return extent;
    for (const Part& part : parts_) {
        const std::uint64_t start = part.hasHeading ? part.headingLine : part.firstLine;
        if (start < first || start >= end || part.lastTile.y < 0)
            continue;
        // Land tiles are numbered from 0 without a gap.
        extent.tiles += static_cast<std::uint64_t>(part.lastTile.x * 64 + part.lastTile.y + 1);
        extent.maxX = std::max(extent.maxX, part.lastTile.x);
        // Past the first block, that block is full and its y reached 63; within it, the last tile
        // has the largest y.
        extent.maxY = std::max(extent.maxY, part.lastTile.x > 0 ? std::int64_t{63} : part.lastTile.y);
    }
    return extent;
}

// Counts capacities, since that is the memory held. Access points shared with a readerCopy() are
// counted in both dumps.
std::size_t FileDump::memoryBytes() const noexcept
{
    std::size_t bytes = 0;
    for (const Part& p : parts_)
        bytes += p.stretches.capacity() * sizeof(Stretch);
    stretches_.forEach([&](const auto&, const std::vector<facet::DumpLine>& lines) {
        bytes += lines.capacity() * sizeof(facet::DumpLine);
    });
    members_.forEach([&](const auto&, const std::vector<std::uint8_t>& span) { bytes += span.capacity(); });
    for (const auto& [member, points] : points_)
        bytes += points->memoryBytes();
    return bytes;
}

// Indexes the opened source as one part without a heading, on the calling thread. runEnded() comes
// after the reading, so that a change made meanwhile is noticed.
facet::RunOutcome indexSource(FileDump& dump, std::string_view name)
{
    dump.beginPart();
    IndexView view{dump};
    const facet::RunOutcome outcome = facet::readFacet(dump.source(), name, view, facet::ByteStream::ReadAhead::On);
    dump.runEnded();
    return outcome;
}

}  // namespace dump
