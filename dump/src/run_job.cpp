#include "dump/run_job.h"

#include "facet/byte_stream.h"
#include "facet/members_ahead.h"
#include "facet/package_run.h"
#include "facet/record.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "fileio/io_error.h"

#include <any>
#include <utility>

namespace dump {

void applyIndex(FileDump& dump, const IndexStep& s)
{
    switch (s.kind) {
    case IndexStep::Kind::Part: dump.beginPart(s.member, s.heading); break;
    case IndexStep::Kind::Header: dump.headerRead(s.lines); break;
    case IndexStep::Kind::Checkpoint: dump.addCheckpoint(s.checkpoint, s.lines); break;
    case IndexStep::Kind::End: dump.endPart(s.lines, s.lastTile); break;
    }
}

void applyIndex(FileDump& dump, const std::vector<IndexStep>& steps)
{
    for (const IndexStep& s : steps)
        applyIndex(dump, s);
}

namespace {
// Unwinds the run when a stop is asked for.
struct Stopped {};

// The steps of one part's index as its run meets them: a checkpoint's and the end's lines
// count the header's too. A checkpoint is where a stop asked for ends the run.
class PartSteps {
public:
    explicit PartSteps(const std::atomic<bool>& stop) : stop_(stop) {}

    void beginPart() noexcept { headerLines_ = 0; }
    IndexStep header(std::uint64_t lines) noexcept
    {
        headerLines_ = lines;
        IndexStep s;
        s.kind = IndexStep::Kind::Header;
        s.lines = lines;
        return s;
    }
    IndexStep checkpoint(const facet::Checkpoint& c, std::uint64_t lines) const
    {
        stopIfAsked();
        IndexStep s;
        s.kind = IndexStep::Kind::Checkpoint;
        s.lines = headerLines_ + lines;
        s.checkpoint = c;
        return s;
    }
    IndexStep end(std::uint64_t lines, const facet::BlockPosition& last) const noexcept
    {
        IndexStep s;
        s.kind = IndexStep::Kind::End;
        s.lines = headerLines_ + lines;
        s.lastTile = last;
        return s;
    }
    void stopIfAsked() const
    {
        if (stop_.load(std::memory_order_relaxed))
            throw Stopped{};
    }

private:
    const std::atomic<bool>& stop_;
    std::uint64_t headerLines_ = 0;
};

// A member's walk, made on the pool: its steps after the part's beginning, its new pairs
// (each 2D ID's first in the member, with the steps made before it was met), its outcome.
struct MemberWalk {
    struct Pair {
        NewPair pair;
        std::size_t stepsBefore = 0;
    };
    std::vector<IndexStep> steps;
    std::vector<Pair> pairs;
    facet::RunOutcome outcome;
    bool stopped = false;  // the walk saw the stop flag at a checkpoint and ended there
};

// Walks one member alone, as the run's view would, keeping what it found for the run to
// replay in member order.
class MemberView {
public:
    static constexpr bool coarseProgress = true;
    static constexpr std::size_t checkpointBytes = FileDump::checkpointBytes;

    MemberView(MemberWalk& walk, const std::atomic<bool>& stop) : walk_(walk), steps_(stop) {}

    void record(const facet::HeaderRecord& r) { walk_.steps.push_back(steps_.header(facet::lineCount(r))); }
    bool wantsLandTile(const std::uint8_t* tile) const noexcept
    {
        return !met_[facet::LandTile::decode(tile).uoGraphic];
    }
    void record(const facet::LandTileRecord& r, std::uint64_t)
    {
        if (r.complete && !met_[r.tile.uoGraphic]) {
            met_[r.tile.uoGraphic] = true;
            walk_.pairs.push_back({{r.tile.uoGraphic, r.tile.krGraphic}, walk_.steps.size()});
        }
    }
    void checkpoint(const facet::Checkpoint& c, std::uint64_t lines)
    {
        walk_.steps.push_back(steps_.checkpoint(c, lines));
    }
    void linesRead(std::uint64_t lines, const facet::BlockPosition& last)
    {
        walk_.steps.push_back(steps_.end(lines, last));
    }
    void progress(std::uint64_t) noexcept {}

private:
    MemberWalk& walk_;
    PartSteps steps_;
    std::vector<bool> met_ = std::vector<bool>(0x10000, false);  // by 2D ID
};

MemberWalk walkMember(const facet::Package& package, std::size_t index, facet::FileSource& file,
                      std::shared_ptr<facet::AccessPoints> points, const std::atomic<bool>& stop)
{
    const facet::PackageMember& member = package.members()[index];
    MemberWalk walk;
    MemberView view(walk, stop);
    try {
        const std::unique_ptr<facet::BlockSource> source = package.open(file, member, {std::move(points), false});
        walk.outcome = facet::readFacet(*source, facet::memberPath(package.name(), member.name), view);
    } catch (const Stopped&) {
        walk.stopped = true;
    } catch (const fileio::IoError&) {
        walk.outcome.error = std::current_exception();
    }
    return walk;
}
}  // namespace

// The run's view: keeps the index's steps, the new pairs and the position, and hands them to
// the reporter in batches.
class RunJob::View {
public:
    static constexpr bool coarseProgress = true;
    static constexpr std::size_t checkpointBytes = FileDump::checkpointBytes;

    View(RunReporter& reporter, const std::atomic<bool>& stop, bool members)
        : reporter_(reporter), steps_(stop), members_(members)
    {
    }

    void runStarted(std::string_view fileName, std::uint64_t fileSize)
    {
        // Over all members the run was started once, for all of them.
        if (!members_)
            reporter_.started(std::string(fileName), fileSize);
    }
    void part(std::optional<std::size_t> member, std::optional<std::string> heading)
    {
        steps_.beginPart();
        IndexStep s;
        s.member = member;
        s.heading = std::move(heading);
        batch_.index.push_back(std::move(s));
    }
    void record(const facet::HeaderRecord& r)
    {
        batch_.index.push_back(steps_.header(facet::lineCount(r)));
        // A file's header lines are shown at once.
        if (members_)
            flushSometimes();
        else
            flush();
    }
    // The list keeps each 2D ID's first pair: a land tile whose 2D ID was met changes nothing.
    bool wantsLandTile(const std::uint8_t* tile) const noexcept
    {
        return !met_[facet::LandTile::decode(tile).uoGraphic];
    }
    void record(const facet::LandTileRecord& r, std::uint64_t)
    {
        if (r.complete)
            newPair({r.tile.uoGraphic, r.tile.krGraphic});
    }
    void checkpoint(const facet::Checkpoint& c, std::uint64_t lines)
    {
        batch_.index.push_back(steps_.checkpoint(c, lines));
        progress(c.offset);
        flushSometimes();
    }
    void linesRead(std::uint64_t lines, const facet::BlockPosition& last)
    {
        batch_.index.push_back(steps_.end(lines, last));
    }
    void progress(std::uint64_t position) { position_ = base_ + position; }

    // Replays a member's walk as if the member were read here: its steps, the pairs no
    // member before met, the stop at its first checkpoint once one is asked for.
    void replay(const MemberWalk& walk)
    {
        std::size_t pair = 0;
        for (std::size_t i = 0; i < walk.steps.size(); ++i) {
            for (; pair < walk.pairs.size() && walk.pairs[pair].stepsBefore <= i; ++pair)
                newPair(walk.pairs[pair].pair);
            const IndexStep& s = walk.steps[i];
            switch (s.kind) {
            case IndexStep::Kind::Header:
                batch_.index.push_back(steps_.header(s.lines));
                flushSometimes();
                break;
            case IndexStep::Kind::Checkpoint:
                steps_.stopIfAsked();
                batch_.index.push_back(s);
                progress(s.checkpoint.offset);
                flushSometimes();
                break;
            default: batch_.index.push_back(s); break;
            }
        }
        for (; pair < walk.pairs.size(); ++pair)
            newPair(walk.pairs[pair].pair);
        if (walk.stopped)
            throw Stopped{};
    }

    // The member just read took size bytes of the input.
    void nextMember(std::uint64_t size)
    {
        base_ += size;
        position_ = base_;
        flushSometimes();
    }
    void flush()
    {
        batch_.position = position_;
        reporter_.batch(std::exchange(batch_, RunBatch{}));
        lastFlush_ = std::chrono::steady_clock::now();
    }

private:
    void newPair(const NewPair& p)
    {
        if (!met_[p.twoDId]) {
            met_[p.twoDId] = true;
            batch_.pairs.push_back(p);
        }
    }
    void flushSometimes()
    {
        // The first position past the start goes at once, so that the bar moves early.
        if (!moved_ && position_ != 0) {
            moved_ = true;
            flush();
        } else if (std::chrono::steady_clock::now() - lastFlush_ >= batchPeriod) {
            flush();
        }
    }

    RunReporter& reporter_;
    PartSteps steps_;
    bool members_;
    RunBatch batch_;
    std::vector<bool> met_ = std::vector<bool>(0x10000, false);  // by 2D ID
    std::uint64_t base_ = 0;  // the bytes of the members before the one being read
    std::uint64_t position_ = 0;
    bool moved_ = false;  // a batch told a position past the start
    std::chrono::steady_clock::time_point lastFlush_{};  // long ago: the first batch goes at once
};

RunResult RunJob::run() noexcept
{
    RunResult result;
    try {
        View view(reporter_, stop_, input_.kind == RunInput::Kind::AllMembers);
        try {
            if (input_.kind == RunInput::Kind::AllMembers)
                readAll(view, result);
            else
                readOne(view, result);
        } catch (const Stopped&) {
            result.stopped = true;
        } catch (...) {
            result.error = std::current_exception();
        }
        view.flush();
    } catch (...) {
        // Only when memory runs out for the last batch.
        if (!result.error)
            result.error = std::current_exception();
    }
    return result;
}

void RunJob::readOne(View& view, RunResult& result)
{
    facet::RunOutcome outcome;
    if (input_.kind == RunInput::Kind::File) {
        view.part(std::nullopt, std::nullopt);
        facet::FileSource file(input_.path);
        outcome = facet::readFacet(file, input_.name, view, facet::ByteStream::ReadAhead::On);
    } else {
        const facet::PackageMember& member = input_.package->members().at(input_.member);
        view.part(input_.member, std::nullopt);
        outcome = facet::readMember(*input_.package, member, input_.name, view,
                                    input_.pointsOf ? input_.pointsOf(input_.member) : nullptr);
    }
    result.totals = outcome.totals;
    result.error = outcome.error;
}

void RunJob::readAll(View& view, RunResult& result)
{
    const facet::Package& package = *input_.package;
    const std::vector<facet::PackageMember>& members = package.members();
    std::uint64_t size = 0;
    for (const facet::PackageMember& m : members)
        size += m.size;
    reporter_.started(input_.name, size);
    facet::FileSource file(package.name());
    // Members up to MembersAhead::largest are walked on the pool, side by side, a block at a
    // time; larger ones in place, so that their lines show as they are read.
    const std::atomic<bool>& stop = stop_;
    facet::MembersAhead ahead(package, {}, input_.pointsOf,
                              [&package, &stop](std::size_t index, facet::FileSource& source,
                                                std::shared_ptr<facet::AccessPoints> points) {
                                  return std::any(walkMember(package, index, source, std::move(points), stop));
                              });
    for (std::size_t i = 0; i < members.size(); ++i) {
        if (stop_.load(std::memory_order_relaxed))
            throw Stopped{};
        const facet::PackageMember& m = members[i];
        std::string name = facet::memberPath(package.name(), m.name);
        view.part(i, name);
        facet::RunOutcome outcome;
        if (std::optional<facet::MembersAhead::Inflated> inflated = ahead.takeWalked(i)) {
            const MemberWalk& walk = std::any_cast<const MemberWalk&>(inflated->walked);
            view.replay(walk);
            outcome = walk.outcome;
        } else {
            try {
                const std::unique_ptr<facet::BlockSource> source = package.open(
                    file, m, {input_.pointsOf ? input_.pointsOf(i) : nullptr, false});
                outcome = facet::readFacet(*source, name, view, facet::ByteStream::ReadAhead::On);
            } catch (const fileio::IoError&) {
                outcome.error = std::current_exception();
            }
        }
        result.totals += outcome.totals;
        if (outcome.error && ++result.failedMembers <= RunResult::keptFailures)
            result.failures.push_back({std::move(name), outcome.error});
        view.nextMember(m.size);
    }
    file.close();
}

}  // namespace dump
