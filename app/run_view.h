// The window's run: reading a facet file, or every member of a package, into the window's
// dump model (the index of where its lines are), ID list, progress bar and totals. The run
// walks the records by their lengths and hands the view only the land tiles that may bring
// a new pair; the progress bar is set only when its picture can change, the pair count at
// the yields.
#pragma once

#include "fault_points.h"
#include "pair_model.h"
#include "progress_scale.h"

#include "dump/file_dump.h"
#include "facet/package.h"
#include "facet/record.h"
#include "facet/resolve.h"
#include "facet/run.h"

#include <QString>
#include <QStringList>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class QProgressBar;

namespace app {

class AutoSizeLabel;
class DumpView;

// What a run fills: the dump model and the controls that show the run.
struct RunTargets {
    dump::FileDump& dump;
    DumpView& dumpView;
    PairListModel& pairs;
    QProgressBar& progressBar;
    AutoSizeLabel& runName;
    AutoSizeLabel& pairCount;
    AutoSizeLabel& delimiters;
    AutoSizeLabel& landTiles;
    AutoSizeLabel& staticTiles;
};

// A run over the members of a package stopped by a close of the window.
struct RunStopped {};

class RunView final {
public:
    explicit RunView(const RunTargets& targets) : to_(targets) {}

    void runStarted(std::string_view fileName, std::uint64_t fileSize);
    // The dump the run indexes.
    dump::FileDump& dump() noexcept { return to_.dump; }

    // A run over the members of a package, named as typed, whose sizes add up to size:
    // the frame calls of each member's run then leave the dump, the list, their batches and
    // the totals to the caller (beginMembers(), nextMember(), endMembers()).
    void beginMembers(const QString& name, std::uint64_t size);
    // The member just read took size bytes of the bar.
    void nextMember(std::uint64_t size)
    {
        base_ += size;
        nextHere_ = next_ > base_ ? next_ - base_ : 0;
    }
    void endMembers(const facet::RunTotals& totals);
    // Ends the batches a failed run over members left open.
    void abandonMembers();
    // The member at index of the package, under its heading line, before its records.
    void heading(std::size_t index, std::string name);
    // The members read, in reading order, as their headings name them (the list's tooltips).
    void setSources(std::vector<QString> names) { to_.pairs.setSources(std::move(names)); }

    // The run tells the position now and then, and indexes the dump's lines.
    static constexpr bool coarseProgress = true;
    static constexpr std::size_t checkpointBytes = dump::FileDump::checkpointBytes;

    // The header comes before the dump's batch, and its lines are shown at once.
    void record(const facet::HeaderRecord& r);
    // The list keeps each 2D ID's first pair: a land tile whose 2D ID was met, nearly every
    // one, changes nothing.
    bool wantsLandTile(const std::uint8_t* tile) const noexcept
    {
        return !twoDMet_[facet::LandTile::decode(tile).uoGraphic];
    }
    void record(const facet::LandTileRecord& r, std::uint64_t)
    {
        if (r.complete) {
            twoDMet_[r.tile.uoGraphic] = true;
            addPair(r.tile.uoGraphic, r.tile.krGraphic);
        }
    }
    void checkpoint(const facet::Checkpoint& c, std::uint64_t lines)
    {
        faultPoint(FaultPoint::Run);
        index_.checkpoint(c, lines);
        progress(c.offset);
        handleInput();
    }
    void linesRead(std::uint64_t lines, const facet::BlockPosition& last) { index_.linesRead(lines, last); }

    // The run handles the window's input once after the header, before the batch.
    void beginBatch()
    {
        handleInput();
        if (!members_)
            beginBatchNow();
    }
    void totalsRead(const facet::RunTotals& totals);
    void endDumpBatch();
    void sortList();
    void endListBatch();

    // The bar takes a new position only when its picture can change, and shows it when the
    // window is painted: at the yields and when the dump's batch ends. A bar's setValue()
    // repaints at once, which would cost far more than the records between two yields.
    void progress(std::uint64_t position)
    {
        if (position >= nextHere_) [[unlikely]] {
            position_ = base_ + position;
            next_ = position_ + step_;
            nextHere_ = next_ - base_;
        }
    }
    // Lets the window handle its input: within the dump's batch at most once per
    // yieldPeriod, at any time else.
    void handleInput();

    // Shows the pair count if it changed since it was last shown.
    void flushCount()
    {
        if (pairCountStale_)
            showPairCount();
    }
    // A completed run leaves the bar full.
    void complete();

private:
    void start(const QString& name, std::uint64_t fileSize);
    void beginBatchNow();
    void showProgress();
    void showPairCount();
    // Pairs come only from a run, whose count is seen only at the yields: it is brought up
    // to date there, which spares a label layout for each new row.
    void addPair(std::uint16_t twoDId, std::uint16_t uokrId)
    {
        if (to_.pairs.add(twoDId, uokrId)) [[unlikely]]
            pairCountStale_ = true;
    }

    // Pending input waits at most this long, well under one frame of the screen.
    static constexpr std::chrono::microseconds yieldPeriod{1000};
    // The progress bar is shown anew at most this often during the batch.
    static constexpr std::chrono::milliseconds paintPeriod{16};

    RunTargets to_;
    ProgressScale scale_;
    dump::IndexView index_{to_.dump};  // the dump's index, of the file or member being read
    std::vector<std::uint8_t> twoDMet_ = std::vector<std::uint8_t>(0x10000, 0);  // by 2D ID: met in this run
    std::chrono::steady_clock::time_point lastYield_{};
    std::chrono::steady_clock::time_point lastShown_{};
    std::uint64_t step_ = 1;
    std::uint64_t next_ = 1;
    std::uint64_t nextHere_ = 1;  // next_ in the member being read: next_ - base_, or 0
    std::uint64_t position_ = 0;  // the bar's position as last taken
    std::uint64_t shown_ = 0;     // and as last shown
    bool members_ = false;        // a run over the members of a package
    bool pairCountStale_ = false;  // the pair count lags the list until the run's next yield
    std::uint64_t base_ = 0;      // the bytes of the members before the one being read
};

// Reads what the name given resolved to (a facet file, or a member from its package's table)
// through view; raises the run's error.
void readFile(RunView& view, const facet::Input& input);
// Reads the file at path, a copy of the file named name (a pipe's bytes), as name, through
// view; raises the run's error.
void readCopy(RunView& view, const std::string& path, const std::string& name);
// Reads member of package, named name, through view; raises the run's error.
void readMember(RunView& view, const facet::Package& package, const facet::PackageMember& member,
                const std::string& name);

// The members of a run that failed: how many, and the first few of their errors, each
// "cannot read NAME: TEXT" (a package of a million damaged members keeps no million lines).
struct MemberErrors {
    static constexpr std::size_t kept = 1000;
    std::uint64_t count = 0;
    QStringList first;  // at most kept
};

// Reads every member of package, in name order, into one dump (each member under its
// heading) and one list; name is the name as typed. Returns the errors of the members that
// failed; raises when the package fails, and RunStopped when stopRequested says so between
// two members.
MemberErrors readAllMembers(RunView& view, const QString& name, const facet::Package& package,
                            const std::function<bool()>& stopRequested);

}  // namespace app
