#include "split_run.h"

#include "collect_view.h"
#include "input_output.h"

#include "facet/run.h"
#include "fileio/work_pool.h"

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <limits>
#include <memory>
#include <mutex>
#include <new>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <vector>

namespace cli {

namespace {

// One file read over several threads: the file is read a range at a time, each range's
// bytes walked to the checkpoint where the next range starts and then formatted on their own
// by the thread that takes the range; the ranges' text is written in file order. The threads
// take turns at the walk, which keeps a few ranges ahead of them, so that the file is read
// once and no thread waits for another to be scheduled. A range formats into blocks of its
// own; the thread that finishes the range next in order writes it and every finished range
// behind it, the blocks going straight to the output, while the other threads go on
// formatting. A range that fails ends the file there: what the ranges after it read is
// dropped, as a run would never have read it.
class SplitRun {
public:
    explicit SplitRun(const SplitFile& file) : f_(file) {}

    // See readSplit().
    bool run(unsigned threads)
    {
        const std::string& name = f_.name;
        std::uintmax_t size = 0;
        if (f_.bytes) {
            size = f_.bytes->size();
        } else {
            if (name == standardInputName)
                return false;
            // Only a regular file: a pipe would be taken in whole by a look at its size.
            std::error_code ec;
            const std::filesystem::path path(
                std::u8string(reinterpret_cast<const char8_t*>(name.data()), name.size()));
            if (!std::filesystem::is_regular_file(path, ec))
                return false;
            size = std::filesystem::file_size(path, ec);
            if (ec)
                return false;
        }
        if (size < 2 * f_.options.rangeBytes)
            return false;
        const ReadOptions& opt = f_.options;
        const bool writes = opt.dump || opt.summary;
        if (opt.headings && writes) {
            const std::string heading = facet::headingLine(name) + "\n";
            f_.out.write(f_.index, heading.data(), heading.size());
        }
        FileOutcome& outcome = f_.outcome;
        outcome.name = name;
        outcome.completed = true;  // until a range fails
        // Ranges taken but not yet written: enough for every thread to go on formatting
        // while the range next in order is finished, few enough to bound the memory.
        inFlight_ = std::size_t{threads} + 2;
        // Ranges walked ahead of the threads: one for each, so that a thread that finishes a
        // range finds the next one ready.
        ahead_ = threads;
        // A checkpoint comes at most every rangeBytes: room for all of them from the start.
        checkpoints_.resize(static_cast<std::size_t>(size / f_.options.rangeBytes) + 2);
        chunks_.resize(checkpoints_.size());
        noted_ = 1;  // the run's start
        {
            // The other threads are jobs on the program's pool; one that no worker has
            // started when the ranges are all taken is dropped, one running is waited for.
            std::vector<fileio::Job<void>> helpers;
            for (unsigned t = 1; t < threads; ++t) {
                try {
                    helpers.push_back(fileio::WorkPool::shared().submit([this] { workOrStop(); }));
                } catch (const std::bad_alloc&) {
                    break;
                }
            }
            workOrStop();
        }
        // A thread that met what no range could take (memory ran out) stopped the run: the
        // waiting thread raises it.
        if (broken_)
            std::rethrow_exception(broken_);
        finish(writes);
        return true;
    }

private:
    struct Range {
        bool done = false;  // read (or dropped), waiting to be written
        bool completed = false;
        bool outOfMemory = false;
        std::string error;
        facet::RunTotals totals;
        std::vector<PairStat> pairs;
        std::vector<TilePixel> tiles;
        std::vector<TextBlocks::Block> text;
    };

    // The bytes of a range as the walk read them: from its checkpoint to past the next.
    // They lie in data, or in the file's bytes in memory (data then null).
    struct Chunk {
        std::unique_ptr<std::uint8_t[]> data;
        const std::uint8_t* bytes = nullptr;
        std::size_t size = 0;
    };

    // Reads the bytes of the range after the last checkpoint noted and walks them to the
    // checkpoint after it; the range's bytes are kept for the thread that takes it. Called
    // with the lock held, by one thread at a time, which it releases while it reads. When
    // there is no checkpoint after these bytes (the end of the file is near, the file
    // ended, a read failed), the walk is over: the last range reads on to the end of the
    // file, and meets what the walk met. A range without bytes is read from the file.
    void walkNext(std::unique_lock<std::mutex>& lock)
    {
        walking_ = true;
        const std::size_t i = noted_ - 1;
        const facet::Checkpoint at = checkpoints_[i];
        Chunk chunk;
        if (!freeChunks_.empty()) {
            chunk.data = std::move(freeChunks_.back());
            freeChunks_.pop_back();
        }
        lock.unlock();
        std::optional<facet::Checkpoint> next;
        bool read = false;
        try {
            if (!walkFile_) {
                walkFile_ = openSource();
                walkSize_ = walkFile_->size();
            }
            const std::uint64_t size = walkSize_;
            const std::uint64_t every = f_.options.rangeBytes;
            const std::size_t chunkBytes = static_cast<std::size_t>(every) + facet::walkTail;
            const auto want =
                static_cast<std::size_t>(std::min<std::uint64_t>(chunkBytes, size - std::min(size, at.offset)));
            if (f_.bytes) {
                // Bytes in memory are walked where they lie.
                chunk.bytes = f_.bytes->data() + std::min(size, at.offset);
                chunk.size = want;
            } else if (!chunk.data) {
                chunk.data = std::make_unique_for_overwrite<std::uint8_t[]>(chunkBytes);
            }
            if (chunk.data)
                chunk.bytes = chunk.data.get();
            while (chunk.size < want) {
                const std::size_t n = walkFile_->readAt(at.offset + chunk.size,
                                                        std::span(chunk.data.get() + chunk.size, want - chunk.size));
                if (n == 0)
                    break;  // the file shrank: the range's run meets it
                chunk.size += n;
            }
            next = facet::nextCheckpoint(std::span(chunk.bytes, chunk.size), at, every);
            read = true;
        } catch (const std::exception&) {
            // The range reads the file itself, and meets the failure.
        }
        lock.lock();
        if (read) {
            chunks_[i] = std::move(chunk);
        } else {
            next.reset();
            if (chunk.data)
                freeChunks_.push_back(std::move(chunk.data));
        }
        // Past the room made (a file that grew), the last range reads on to the end.
        if (next && i + 1 < checkpoints_.size()) {
            checkpoints_[i + 1] = *next;
            ++noted_;
        } else {
            walked_ = true;
        }
        walking_ = false;
        changed_.notify_all();
    }

    // work(), which raises only where the run cannot go on: the first such failure is kept
    // for the waiting thread and every thread stops.
    void workOrStop()
    {
        try {
            work();
        } catch (...) {
            std::lock_guard lock(mutex_);
            if (!broken_)
                broken_ = std::current_exception();
            changed_.notify_all();
        }
    }

    // Takes ranges in file order until none is left, through one stream over the file.
    void work()
    {
        std::unique_ptr<facet::BlockSource> file;
        std::unique_ptr<facet::ByteStream> in;
        std::unique_ptr<CollectView> view;
        for (;;) {
            facet::Checkpoint from;
            std::uint64_t stop;
            bool skip;
            Range* range;
            Chunk chunk;
            {
                std::unique_lock lock(mutex_);
                // Ranges whose end is known: all of those noted once the walk is over.
                const auto ready = [this] { return (walked_ ? noted_ : noted_ - 1) - next_; };
                for (;;) {
                    if (broken_)
                        return;
                    if (next_ - written_ < inFlight_ && ready() > 0)
                        break;
                    if (walked_ && ready() == 0)
                        return;
                    if (!walking_ && !walked_ && ready() <= ahead_) {
                        walkNext(lock);
                        continue;
                    }
                    changed_.wait(lock);
                }
                const std::size_t i = next_++;
                from = checkpoints_[i];
                stop = i + 1 < noted_ ? checkpoints_[i + 1].offset : std::numeric_limits<std::uint64_t>::max();
                chunk = std::move(chunks_[i]);
                skip = failed_;  // after a failure nothing more is written
                range = &ranges_.emplace_back();  // a deque: the others' ranges stay in place
                // The walk kept ahead, its turns taken by a thread that has its range.
                while (!walking_ && !walked_ && ready() < ahead_)
                    walkNext(lock);
            }
            if (!skip)
                readRange(file, in, view, from, stop, chunk, *range);
            std::unique_lock lock(mutex_);
            if (chunk.data)
                freeChunks_.push_back(std::move(chunk.data));
            range->done = true;
            if (!writing_)
                writeFinished(lock);
            changed_.notify_all();
        }
    }

    // Writes the finished ranges next in order and adds their counts to the file's, the
    // lock released meanwhile; the caller is the one writer until none is left. A range
    // is let go once written, so the memory does not grow with the file.
    void writeFinished(std::unique_lock<std::mutex>& lock)
    {
        writing_ = true;
        while (!ranges_.empty() && ranges_.front().done) {
            Range& r = ranges_.front();
            const bool keep = !failed_;
            failed_ = failed_ || !r.completed;
            lock.unlock();
            if (keep) {
                for (const TextBlocks::Block& b : r.text)
                    f_.out.write(f_.index, b.data, b.size);
            }
            blocks().giveBack(r.text);
            if (keep)
                add(r);
            lock.lock();
            ranges_.pop_front();  // a deque: the ranges being read stay in place
            ++written_;
            changed_.notify_all();
        }
        writing_ = false;
    }

    // A range's totals, pairs (a pair already met counts on, the first UOKR ID of a 2D ID
    // stays first) and pictures added to the file's, in file order.
    void add(const Range& r)
    {
        FileOutcome& outcome = f_.outcome;
        outcome.totals += r.totals;
        pairs_.add(r.pairs, 0);
        outcome.tiles.insert(outcome.tiles.end(), r.tiles.begin(), r.tiles.end());
        if (!r.completed) {
            outcome.completed = false;
            outcome.outOfMemory = r.outOfMemory;
            error_ = r.error;
        }
    }

    // Reads one range through the thread's stream and view, made on its first range.
    void readRange(std::unique_ptr<facet::BlockSource>& file, std::unique_ptr<facet::ByteStream>& in,
                   std::unique_ptr<CollectView>& view, const facet::Checkpoint& from, std::uint64_t stop,
                   const Chunk& chunk, Range& r)
    {
        const ReadOptions& opt = f_.options;
        const std::string& name = f_.name;
        try {
            if (!in) {
                view = std::make_unique<CollectView>(&f_.out, f_.index, Keep{opt.dump, opt.everyPair, opt.keepTiles},
                                                     opt.progress ? &f_.bytesRead : nullptr);
                file = openSource();
                // A range and the group that may run past its end in one read: a thread's
                // next range is further on, so the rest of a larger block would be wasted.
                in = std::make_unique<facet::ByteStream>(*file, static_cast<std::size_t>(opt.rangeBytes) + 4096);
            }
            // The bytes the walk read, as far as the stream's size goes; past them the stream
            // reads the file. Nothing of the range before is held: its bytes may be reused.
            in->drop();
            if (chunk.bytes && from.offset < in->size())
                in->lend(from.offset, std::span<const std::uint8_t>(
                                          chunk.bytes, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                                chunk.size, in->size() - from.offset))));
            view->keepText(&r.text, &blocks());
            // Each range counts from the end of the record before it, so that the ranges
            // together count what one run counts.
            view->startAt(from.offset == 0 ? 0 : from.offset - facet::TypePair::size);
            facet::RunOutcome run;
            if (opt.dump) {
                run = facet::readFacetRange(*in, from, stop, *view);
            } else {
                PairsOnlyView pairs(*view);
                run = facet::readFacetRange(*in, from, stop, pairs);
            }
            view->flush();
            view->reportProgress();
            r.totals = run.totals;
            view->takeAndRestart(r.pairs, r.tiles);
            run.throwIfFailed();
            r.completed = true;
        } catch (const std::exception& e) {
            r.outOfMemory = dynamic_cast<const std::bad_alloc*>(&e) != nullptr;
            try {
                r.error = readFailure(name, e);
            } catch (const std::bad_alloc&) {
                r.outOfMemory = true;  // the message is made later, when memory is let go of
            }
        }
    }

    // The file's bytes: those in memory, else the file opened anew.
    std::unique_ptr<facet::BlockSource> openSource() const
    {
        if (f_.bytes)
            return std::make_unique<facet::MemorySource>(*f_.bytes);
        return std::make_unique<facet::InputSource>(f_.name);
    }

    // The summary and the error after the text.
    void finish(bool writes)
    {
        FileOutcome& outcome = f_.outcome;
        const std::size_t distinct = pairs_.distinctTwoD();
        outcome.pairs = pairs_.take();
        if (outcome.completed && f_.options.summary && writes) {
            const facet::RunTotals& t = outcome.totals;
            const std::string s = facet::summaryLines(distinct, t.delimiters, t.landTiles, t.staticTiles);
            f_.out.write(f_.index, s.data(), s.size());
        }
        f_.done.fetch_add(1, std::memory_order_relaxed);
        f_.out.finish(f_.index, error_);
    }

    SplitFile f_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<facet::Checkpoint> checkpoints_;  // the first at the run's start; noted_ of them set
    std::vector<Chunk> chunks_;                   // the bytes of the ranges walked and not yet taken
    std::size_t noted_ = 0;
    std::size_t ahead_ = 1;
    bool walking_ = false;  // a thread walks the next range
    bool walked_ = false;   // no checkpoint comes after the last noted
    std::unique_ptr<facet::BlockSource> walkFile_;  // used by the thread that walks
    std::uint64_t walkSize_ = 0;
    std::vector<std::unique_ptr<std::uint8_t[]>> freeChunks_;  // ranges' bytes let go of, for the walk
    std::size_t inFlight_ = 2;
    std::size_t next_ = 0;     // the next range to read
    std::size_t written_ = 0;  // ranges whose text is written (or dropped)
    bool writing_ = false;     // a thread writes the finished ranges
    bool failed_ = false;
    std::deque<Range> ranges_;  // taken and not yet written, in file order
    TextBlocks ownBlocks_;  // the blocks, unless the caller lends its own
    TextBlocks& blocks() noexcept { return f_.blocks ? *f_.blocks : ownBlocks_; }

    // The pairs of the ranges written, kept by the one writer.
    idpairs::PairCounts pairs_{f_.options.everyPair};
    std::string error_;
    std::exception_ptr broken_;  // what stopped the run
};

}  // namespace

bool readSplit(const SplitFile& file, unsigned threads)
{
    SplitRun split(file);
    return split.run(threads);
}

}  // namespace cli
