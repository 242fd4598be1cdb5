#include "multi_run.h"

#include "collect_view.h"
#include "input_output.h"
#include "split_run.h"

#include "facet/input.h"
#include "facet/members_ahead.h"
#include "facet/run.h"
#include "fileio/work_pool.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <optional>
#include <span>
#include <mutex>
#include <new>
#include <stop_token>
#include <thread>

namespace cli {

namespace {

struct Shared {
    const std::vector<std::string>& files;
    const FileList* list;  // the files' packages, when they were read
    const ReadOptions& options;
    OrderedOutput& out;
    std::vector<FileOutcome>& outcomes;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::uint64_t> bytesRead{0};
    std::atomic<bool> outOfMemory{false};
    std::atomic<bool> messageLost{false};  // memory was too short even for the message
};

// Reads one file into its outcome and its output; returns the error that ended the run,
// empty when it completed.
std::string readOne(Shared& sh, std::size_t index)
{
    const ReadOptions& opt = sh.options;
    const std::string& name = sh.files[index];
    const bool writes = opt.dump || opt.summary;
    CollectView view(writes ? &sh.out : nullptr, index, {opt.dump, opt.everyPair, opt.keepTiles},
                     opt.progress ? &sh.bytesRead : nullptr);
    if (opt.headings && writes)
        view.text(facet::headingLine(name) + "\n");
    FileOutcome& outcome = sh.outcomes[index];
    outcome.name = name;
    std::string error;
    facet::RunOutcome run;
    try {
        if (opt.dump) {
            run = sh.list ? readInput(name, view, sh.list->packaged[index], sh.list->sources[index])
                          : readInput(name, view);
        } else {
            PairsOnlyView pairs(view);
            run = sh.list ? readInput(name, pairs, sh.list->packaged[index], sh.list->sources[index])
                          : readInput(name, pairs);
        }
        run.throwIfFailed();
        outcome.completed = true;
    } catch (const std::bad_alloc&) {
        outcome.outOfMemory = true;
        return {};
    } catch (const std::exception& e) {
        error = readFailure(name, e);
    }
    if (outcome.completed && opt.summary) {
        const facet::RunTotals& t = run.totals;
        view.text(facet::summaryLines(view.distinctTwoD(), t.delimiters, t.landTiles, t.staticTiles));
    }
    view.flush();
    view.reportProgress();
    outcome.totals = run.totals;
    outcome.pairs = view.takePairs();
    outcome.tiles = view.takeTiles();
    return error;
}

// Reads file i whole and finishes it in the output. Whatever happens to the file, it is
// finished exactly once, so that the files after it are not kept waiting for their turn.
void readAndFinish(Shared& sh, std::size_t i)
{
    {
        FileOutcome& outcome = sh.outcomes[i];
        std::string error;
        // Once memory ran out the run ends: the files left are passed over.
        if (!sh.outOfMemory.load()) {
            try {
                error = readOne(sh, i);
            } catch (const std::bad_alloc&) {
                outcome.outOfMemory = true;
            } catch (const std::exception& e) {
                outcome.completed = false;
                try {
                    error = readFailure(sh.files[i], e);
                } catch (const std::bad_alloc&) {
                    outcome.outOfMemory = true;
                }
            }
            if (outcome.outOfMemory) {
                outcome.completed = false;
                error.clear();
                // The first file that met it says so; the others would only repeat it.
                if (!sh.outOfMemory.exchange(true)) {
                    try {
                        error = readFailure(sh.files[i], std::bad_alloc());
                    } catch (const std::bad_alloc&) {
                        sh.messageLost = true;
                    }
                }
            }
        }
        sh.done.fetch_add(1, std::memory_order_relaxed);
        sh.out.finish(i, error);
    }
}

// Takes files until none is left.
void work(Shared& sh)
{
    for (;;) {
        const std::size_t i = sh.next.fetch_add(1);
        if (i >= sh.files.size())
            return;
        readAndFinish(sh, i);
    }
}

const std::uint64_t memberRangeTimes = 4;
const unsigned memberLanes = 2;

// True when every file is a package member whose tables were read, a member small enough
// to be held in memory.
bool allSmallMembers(const FileList& list)
{
    return std::all_of(list.packaged.begin(), list.packaged.end(), [](const PackagedFile& p) {
        return p.package && p.member->size <= facet::MembersAhead::largest;
    });
}

// The bytes of a package member, read whole into buffer (one let go of by a member before,
// so that its memory is not faulted in anew); nothing when it cannot be read so (the run
// that reads it in place then meets the fault).
std::optional<std::vector<std::uint8_t>> memberBytes(const FileList& list, std::size_t i,
                                                     std::vector<std::uint8_t> buffer = {})
{
    const PackagedFile& p = list.packaged[i];
    try {
        facet::InputSource in(list.sources[i], *p.package, *p.member);
        std::vector<std::uint8_t> bytes = std::move(buffer);
        bytes.resize(p.member->size);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t got = in.readAt(done, std::span(bytes).subspan(done));
            if (got == 0)
                return std::nullopt;
            done += got;
        }
        return bytes;
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The members' bytes read ahead on the pool, in order, within a bound of bytes, so that
// inflating them overlaps formatting the members before. A zlib member inflates on one
// thread, several times slower than the lanes format it over theirs: the bound leaves room
// for enough of them to inflate at once to keep the lanes fed. The buffers of the members
// done are kept for the members read next.
class MembersInMemory {
public:
    using Bytes = std::optional<std::vector<std::uint8_t>>;

    // The bytes of the members read ahead and not yet taken, at most (one member more
    // when a single one is larger).
    static constexpr std::uint64_t aheadBytes = std::uint64_t{48} << 20;

    explicit MembersInMemory(const FileList& list) : list_(list), jobs_(list.files.size()) {}

    // Member i's bytes (see memberBytes()); the members after it are started.
    Bytes take(std::size_t i)
    {
        fileio::Job<Bytes> job;
        std::vector<std::uint8_t> buffer;
        {
            std::lock_guard lock(mutex_);
            if (jobs_[i].valid()) {
                job = std::move(jobs_[i]);
                inFlight_ -= list_.packaged[i].member->size;
            } else {
                buffer = spareBuffer();
            }
            fill(i + 1);
        }
        return job.valid() ? job.get() : memberBytes(list_, i, std::move(buffer));
    }

    // A member's bytes no longer needed: their buffer serves a member read later.
    void giveBack(std::vector<std::uint8_t>&& bytes)
    {
        std::lock_guard lock(mutex_);
        spareBytes_ += bytes.capacity();
        try {
            spare_.push_back(std::move(bytes));
        } catch (const std::bad_alloc&) {
            spareBytes_ -= bytes.capacity();  // memory is short: the buffer is let go of
        }
        // Never more kept than the members ahead and the lanes' together could use.
        while (spareBytes_ > 2 * aheadBytes && !spare_.empty()) {
            spareBytes_ -= spare_.front().capacity();
            spare_.erase(spare_.begin());
        }
    }

private:
    // A buffer let go of, the largest, or an empty one. Lock held.
    std::vector<std::uint8_t> spareBuffer()
    {
        if (spare_.empty())
            return {};
        const auto largest = std::max_element(spare_.begin(), spare_.end(),
                                              [](const auto& a, const auto& b) { return a.capacity() < b.capacity(); });
        std::vector<std::uint8_t> buffer = std::move(*largest);
        spare_.erase(largest);
        spareBytes_ -= buffer.capacity();
        return buffer;
    }

    // Starts the members from first on while there is room. Lock held.
    void fill(std::size_t first)
    {
        const std::size_t depth = fileio::WorkPool::shared().workers();
        next_ = std::max(next_, first);
        for (; next_ < jobs_.size() && next_ < first + depth; ++next_) {
            const std::uint64_t size = list_.packaged[next_].member->size;
            if (inFlight_ > 0 && inFlight_ + size > aheadBytes)
                return;
            jobs_[next_] = fileio::WorkPool::shared().submit(
                [this, i = next_, buffer = spareBuffer()]() mutable { return memberBytes(list_, i, std::move(buffer)); });
            inFlight_ += size;
        }
    }

    const FileList& list_;
    std::mutex mutex_;
    std::vector<fileio::Job<Bytes>> jobs_;
    std::size_t next_ = 0;        // the first member not started
    std::uint64_t inFlight_ = 0;  // the bytes of the members started and not taken
    std::vector<std::vector<std::uint8_t>> spare_;  // buffers of members done
    std::uint64_t spareBytes_ = 0;                  // their capacity
};

// Takes members until none is left: each is read into memory and then over threads
// threads in ranges, its text written in order; one that did not read whole, or is too small
// to split, is read whole as ever, its run and any fault it meets going exactly as they
// would. Every member taken is finished in the output exactly once.
void readMembersInTurn(Shared& sh, MembersInMemory& members, const ReadOptions& options, unsigned threads,
                       TextBlocks& blocks)
{
    for (;;) {
        const std::size_t i = sh.next.fetch_add(1);
        if (i >= sh.files.size())
            return;
        if (!sh.outOfMemory.load()) {
            bool split = false;
            try {
                std::optional<std::vector<std::uint8_t>> bytes = members.take(i);
                if (bytes) {
                    const std::span<const std::uint8_t> view(*bytes);
                    split = readSplit({sh.files[i], i, options, sh.out, sh.outcomes[i], sh.done, sh.bytesRead, &view,
                                       &blocks},
                                      threads);
                    members.giveBack(std::move(*bytes));
                }
            } catch (const std::exception& e) {
                // The split stopped before it finished the member: it ends here, as a whole
                // run's would.
                FileOutcome& outcome = sh.outcomes[i];
                outcome.completed = false;
                outcome.outOfMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
                std::string error;
                if (!outcome.outOfMemory) {
                    try {
                        error = readFailure(sh.files[i], e);
                    } catch (const std::bad_alloc&) {
                        outcome.outOfMemory = true;
                    }
                }
                if (outcome.outOfMemory && !sh.outOfMemory.exchange(true)) {
                    try {
                        error = readFailure(sh.files[i], std::bad_alloc());
                    } catch (const std::bad_alloc&) {
                        sh.messageLost = true;
                    }
                }
                sh.done.fetch_add(1, std::memory_order_relaxed);
                sh.out.finish(i, error);
                continue;
            }
            if (split)
                continue;
        }
        readAndFinish(sh, i);
    }
}

// A package's members over every core: a few members at once (lanes), each split over its
// share of the jobs. The lanes' text reaches the output in order (a lane ahead of its turn
// keeps a bounded amount and then waits), so the cores format the member next in order and
// the ones after it while the one before is written, in bounded memory.
void readMembers(Shared& sh, const FileList& list)
{
    const unsigned lanes = std::clamp(sh.options.jobs / 4, 1u, memberLanes);
    const unsigned threads = std::max(2u, sh.options.jobs / lanes);
    // Larger ranges than a file's: a member is in memory already, and fewer ranges mean
    // fewer turns at the run's lock.
    ReadOptions options = sh.options;
    options.rangeBytes *= memberRangeTimes;
    TextBlocks blocks;
    MembersInMemory members(list);
    {
        // The other lanes are jobs on the pool; one no worker started is dropped at the end
        // (the members were all taken), one running is waited for.
        std::vector<fileio::Job<void>> others;
        for (unsigned l = 1; l < lanes; ++l)
            others.push_back(fileio::WorkPool::shared().submit(
                [&sh, &members, &options, threads, &blocks] { readMembersInTurn(sh, members, options, threads, blocks); }));
        readMembersInTurn(sh, members, options, threads, blocks);
        for (fileio::Job<void>& lane : others) {
            if (!lane.cancel())
                lane.get();
        }
    }
}

std::string progressText(const Shared& sh, std::chrono::steady_clock::time_point start)
{
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double mb = static_cast<double>(sh.bytesRead.load(std::memory_order_relaxed)) / 1e6;
    char buf[160];
    std::snprintf(buf, sizeof buf, "facetdump: %zu of %zu files, %.1f MB read, %.1f MB/s",
                  sh.done.load(std::memory_order_relaxed), sh.files.size(), mb,
                  seconds > 0 ? mb / seconds : 0.0);
    return buf;
}

// Redraws the progress line four times a second until asked to stop.
void showProgress(std::stop_token stop, const Shared& sh, std::chrono::steady_clock::time_point start)
{
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, stop, std::chrono::milliseconds(250), [] { return false; }) &&
           !stop.stop_requested())
        sh.out.progress(progressText(sh, start));
}

std::vector<FileOutcome> readAll(const std::vector<std::string>& files, const FileList* list,
                                 const ReadOptions& options, OrderedOutput& out)
{
    std::vector<FileOutcome> outcomes(files.size());
    Shared sh{files, list, options, out, outcomes};
    const auto start = std::chrono::steady_clock::now();
    {
        std::jthread progress;
        if (options.progress)
            progress = std::jthread([&](std::stop_token stop) { showProgress(stop, sh, start); });

        // One file over several threads is read in ranges; the file is then
        // done. A run without a dump reads at memory speed on one thread: it is not split.
        if (list && files.size() > 1 && options.jobs > 1 && options.dump && allSmallMembers(*list)) {
            readMembers(sh, *list);
        } else if (files.size() == 1 && options.jobs > 1 && options.dump) {
            if (readSplit({files[0], 0, options, out, outcomes[0], sh.done, sh.bytesRead},
                          std::min(options.jobs, maxSplitThreads)))
                sh.next = 1;
        }
        // The calling thread works too, the others are jobs on the program's pool: one that
        // no worker has started once every file is taken is dropped, one running is waited
        // for, also on the way out of an exception.
        const std::size_t left = files.size() - std::min(files.size(), sh.next.load());
        const std::size_t threads = std::min<std::size_t>(std::max(options.jobs, 1u), left);
        std::vector<fileio::Job<void>> others;
        for (std::size_t t = 1; t < threads; ++t)
            others.push_back(fileio::WorkPool::shared().submit([&sh] { work(sh); }));
        work(sh);
    }
    if (options.progress) {
        out.progress(progressText(sh, start));
        out.endProgress();
    }
    if (sh.messageLost)
        throw std::bad_alloc();  // said where it is caught, with memory let go of by then
    return outcomes;
}

}  // namespace

std::vector<FileOutcome> readFiles(const std::vector<std::string>& files, const ReadOptions& options,
                                   OrderedOutput& out)
{
    return readAll(files, nullptr, options, out);
}

std::vector<FileOutcome> readFiles(const FileList& list, const ReadOptions& options, OrderedOutput& out)
{
    return readAll(list.files, &list, options, out);
}

}  // namespace cli
