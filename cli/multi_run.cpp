#include "multi_run.h"

#include "collect_view.h"
#include "input_output.h"
#include "split_run.h"

#include "facet/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <stop_token>
#include <system_error>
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

// Takes files until none is left. Whatever happens to a file, it is finished in the
// output exactly once, so that the files after it are not kept waiting for their turn.
void work(Shared& sh)
{
    for (;;) {
        const std::size_t i = sh.next.fetch_add(1);
        if (i >= sh.files.size())
            return;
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
        if (files.size() == 1 && options.jobs > 1 && options.dump) {
            if (readSplit({files[0], 0, options, out, outcomes[0], sh.done, sh.bytesRead},
                          std::min(options.jobs, maxSplitThreads)))
                sh.next = 1;
        }
        // The calling thread works too; a thread that cannot be started leaves its share to
        // the others. The pool is joined when it goes out of scope, also on the way out of
        // an exception.
        const std::size_t threads = std::min<std::size_t>(std::max(options.jobs, 1u), files.size());
        std::vector<std::jthread> pool;
        pool.reserve(threads);
        for (std::size_t t = 1; t < threads; ++t) {
            try {
                pool.emplace_back([&] { work(sh); });
            } catch (const std::system_error&) {
                break;
            }
        }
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
