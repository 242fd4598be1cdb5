// The window's run as a job any front end can start on a thread of its own: it reads one
// file, one member of a package or every member, and hands its front end, in batches, what
// the run found: the steps of the dump's index (which the front end replays into its own
// FileDump, so that nothing the front end reads is written by the job), the first pair of
// each 2D ID met, and the bytes read. A stop asked for ends the job at its next checkpoint.
//
// The job touches nothing of its caller's but the reporter and the stop flag: it reads the
// input through handles of its own.
#pragma once

#include "dump/file_dump.h"

#include "facet/package.h"
#include "facet/run_outcome.h"
#include "facet/walk.h"

#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace dump {

// One step of building a dump's index, as FileDump takes it.
struct IndexStep {
    enum class Kind : std::uint8_t { Part, Header, Checkpoint, End };
    Kind kind = Kind::Part;
    std::uint64_t lines = 0;                // Header: its lines; Checkpoint: the lines before; End: the part's
    facet::Checkpoint checkpoint;           // Checkpoint
    facet::BlockPosition lastTile;          // End
    std::optional<std::size_t> member;      // Part
    std::optional<std::string> heading;     // Part
};

// Replays steps into dump, which was opened on the job's input (openFile(), openPackage()).
void applyIndex(FileDump& dump, const IndexStep& step);
void applyIndex(FileDump& dump, const std::vector<IndexStep>& steps);

// A 2D ID met for the first time in the run, with the UOKR ID of its first complete land tile.
struct NewPair {
    std::uint16_t twoDId = 0;
    std::uint16_t uokrId = 0;
    friend bool operator==(const NewPair&, const NewPair&) = default;
};

// What the run found since the last batch.
struct RunBatch {
    std::vector<IndexStep> index;
    std::vector<NewPair> pairs;  // in the order met
    std::uint64_t position = 0;  // the bytes of the input read (over all members: their sum)
};

// Told by the job, on the job's thread, in this order: started() once, then batch() any
// number of times. A front end with a window queues them to the window's thread.
class RunReporter {
public:
    virtual ~RunReporter() = default;
    // The run's name (the file's, the member's path, or the package's as typed for all of
    // its members) and its bytes (all members' together).
    virtual void started(const std::string& name, std::uint64_t size) = 0;
    virtual void batch(RunBatch batch) = 0;
};

// What the job reads.
struct RunInput {
    enum class Kind : std::uint8_t { File, Member, AllMembers };
    Kind kind = Kind::File;
    std::string path;  // File: the file read (for a pipe, the copy of its bytes)
    std::string name;  // the name shown: the file's, the member's path, the package's as typed
    std::shared_ptr<const facet::Package> package;  // Member, AllMembers
    std::size_t member = 0;                         // Member: its index in package->members()
    // Where the inflate of a zlib member keeps its access points, for the front end's dump
    // (FileDump::accessPoints(), asked on the front end's thread before the job starts).
    std::function<std::shared_ptr<facet::AccessPoints>(std::size_t)> pointsOf;
};

// A member whose run failed, with its path as its heading shows it.
struct MemberFailure {
    std::string name;
    std::exception_ptr error;
};

struct RunResult {
    facet::RunTotals totals;
    // What ended the run: an I/O error, a damaged package, or any other failure of the job
    // (memory running out). A member of all members that fails is a failure, not the end.
    std::exception_ptr error;
    bool stopped = false;  // by the stop flag
    // Over all members: how many failed, and the first few of them.
    static constexpr std::size_t keptFailures = 1000;
    std::uint64_t failedMembers = 0;
    std::vector<MemberFailure> failures;
};

class RunJob {
public:
    // A batch goes to the reporter at most about this often, and at the run's end.
    static constexpr std::chrono::milliseconds batchPeriod{8};

    RunJob(RunInput input, RunReporter& reporter, const std::atomic<bool>& stop)
        : input_(std::move(input)), reporter_(reporter), stop_(stop)
    {
    }

    // Runs the job on the calling thread; never raises. The last batch has been handed to
    // the reporter when it returns.
    RunResult run() noexcept;

private:
    class View;

    void readOne(View& view, RunResult& result);
    void readAll(View& view, RunResult& result);

    RunInput input_;
    RunReporter& reporter_;
    const std::atomic<bool>& stop_;
};

}  // namespace dump
