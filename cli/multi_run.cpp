#include "multi_run.h"

#include "fileio/io_error.h"
#include "facet/run.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>

namespace cli {

namespace {

struct Shared {
    const std::vector<std::string>& files;
    const ReadOptions& options;
    OrderedOutput& out;
    std::vector<FileOutcome>& outcomes;
    std::atomic<std::size_t> next{0};
    std::atomic<std::size_t> done{0};
    std::atomic<std::uint64_t> bytesRead{0};
};

void readOne(Shared& sh, std::size_t index)
{
    const ReadOptions& opt = sh.options;
    const std::string& name = sh.files[index];
    const bool writes = opt.dump || opt.summary;
    CollectView view(writes ? &sh.out : nullptr, index, opt.dump, opt.keepTiles,
                     opt.progress ? &sh.bytesRead : nullptr);
    if (opt.headings && writes)
        view.text("==> " + name + " <==\n");
    FileOutcome& outcome = sh.outcomes[index];
    outcome.name = name;
    std::string error;
    try {
        facet::readFacetWith(name, view);
        outcome.completed = true;
    } catch (const std::exception& e) {
        error = opt.headings ? name + ": " + e.what() : e.what();
    }
    if (outcome.completed && opt.summary)
        view.text(facet::summaryLines(view.distinctTwoD(), view.delimiterEntries(), view.landTiles(),
                                      view.staticEntries()));
    view.flush();
    view.reportProgress();
    outcome.distinctTwoD = view.distinctTwoD();
    outcome.landTiles = view.landTiles();
    outcome.delimiterEntries = view.delimiterEntries();
    outcome.staticEntries = view.staticEntries();
    outcome.pairs = view.takePairs();
    outcome.tiles = view.takeTiles();
    sh.done.fetch_add(1, std::memory_order_relaxed);
    sh.out.finish(index, error);
}

void work(Shared& sh)
{
    for (;;) {
        const std::size_t i = sh.next.fetch_add(1);
        if (i >= sh.files.size())
            return;
        readOne(sh, i);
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

}  // namespace

std::vector<FileOutcome> readFiles(const std::vector<std::string>& files, const ReadOptions& options,
                                   OrderedOutput& out)
{
    std::vector<FileOutcome> outcomes(files.size());
    Shared sh{files, options, out, outcomes};

    std::mutex progressMutex;
    std::condition_variable progressWake;
    bool finished = false;
    std::thread progress;
    const auto start = std::chrono::steady_clock::now();
    if (options.progress) {
        progress = std::thread([&] {
            std::unique_lock lock(progressMutex);
            while (!progressWake.wait_for(lock, std::chrono::milliseconds(250), [&] { return finished; }))
                out.progress(progressText(sh, start));
        });
    }

    const std::size_t threads = std::min<std::size_t>(std::max(options.jobs, 1u), files.size());
    std::vector<std::thread> pool;
    for (std::size_t t = 1; t < threads; ++t)
        pool.emplace_back([&] { work(sh); });
    work(sh);
    for (std::thread& t : pool)
        t.join();

    if (options.progress) {
        {
            std::lock_guard lock(progressMutex);
            finished = true;
        }
        progressWake.notify_all();
        progress.join();
        out.progress(progressText(sh, start));
        out.endProgress();
    }
    return outcomes;
}

}  // namespace cli
