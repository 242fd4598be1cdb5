// What the window shows of a run: the job (dump/run_job.h) reads the input on a thread of
// its own and its batches come to the window's thread, where this view replays the dump's
// index into the window's dump model and fills the ID list, the progress bar and the totals.
// The pair count is shown as each batch ends, the bar when its picture changes.
#pragma once

#include "fault_points.h"
#include "pair_model.h"
#include "progress_scale.h"

#include "dump/file_dump.h"
#include "dump/run_job.h"
#include "facet/run_outcome.h"

#include <QString>
#include <QStringList>

#include <cstdint>
#include <string>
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

// The members of a run that failed: how many, and the first few of their errors, each
// "cannot read NAME: TEXT" (a package of a million damaged members keeps no million lines).
struct MemberErrors {
    static constexpr std::size_t kept = dump::RunResult::keptFailures;
    std::uint64_t count = 0;
    QStringList first;  // at most kept
};

class RunView final {
public:
    // members: a run over every member of a package, under their headings.
    RunView(const RunTargets& targets, bool members) : to_(targets), members_(members) {}

    // The job's start: the name shown and the bytes the bar spans. The dump and the list
    // are emptied; over members the list's tooltips name sources, the members in reading order.
    void started(const QString& name, std::uint64_t size, std::vector<QString> sources);
    // What the job found since its last batch. Raises what the run's fault point raises.
    void batch(const dump::RunBatch& batch);
    // The job's end: a completed run's totals and sorted list, the batches ended, the bar
    // full. completed is false for a run that failed or was stopped.
    void ended(const facet::RunTotals& totals, bool completed);
    // Ends the batches after a run that failed in the window (memory running out).
    void abandon();

    static MemberErrors memberErrors(const dump::RunResult& result);

private:
    void beginBatch();
    void showProgress(std::uint64_t position);
    void showPairCount();

    RunTargets to_;
    bool members_;
    bool batch_ = false;  // the dump's and list's batch updates are on
    ProgressScale scale_;
    std::uint64_t shown_ = 0;  // the bar's position as last shown
};

}  // namespace app
