// The checked byte stream and the sources in memory; a file's source is in a file per
// platform (file_source_posix.cpp, file_source_windows.cpp).
#include "facet/byte_stream.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace facet {

using fileio::IoError;
namespace io_code = fileio::io_code;

std::size_t MemorySource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (offset >= data_.size())
        return 0;
    const std::size_t n = std::min<std::uint64_t>(out.size(), data_.size() - offset);
    std::memcpy(out.data(), data_.data() + offset, n);
    return n;
}

// The thread of a stream's read ahead: asked for a block, it reads it into the area given
// and keeps what came of it until the stream takes it.
class ByteStream::Ahead {
public:
    explicit Ahead(BlockSource& source) : source_(source), thread_([this] { work(); }) {}
    ~Ahead()
    {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    Ahead(const Ahead&) = delete;
    Ahead& operator=(const Ahead&) = delete;

    // Asks for size bytes at offset into into; the block asked for before must be taken.
    void ask(std::uint64_t offset, std::uint8_t* into, std::size_t size)
    {
        {
            std::lock_guard lock(mutex_);
            offset_ = offset;
            into_ = into;
            size_ = size;
            got_ = 0;
            failed_ = false;
            asked_ = true;
            done_ = false;
        }
        changed_.notify_all();
    }

    struct Block {
        std::uint64_t offset = 0;
        std::size_t size = 0;  // bytes read: fewer than asked only at the end of the data
        bool failed = false;   // the source refused: the stream reads again itself
    };
    // The block asked for, once read; nullopt when none was asked for.
    std::optional<Block> take()
    {
        std::unique_lock lock(mutex_);
        if (!asked_)
            return std::nullopt;
        changed_.wait(lock, [this] { return done_; });
        asked_ = false;
        return Block{offset_, got_, failed_};
    }

private:
    void work()
    {
        std::unique_lock lock(mutex_);
        for (;;) {
            changed_.wait(lock, [this] { return stop_ || (asked_ && !done_); });
            if (stop_)
                return;
            const std::uint64_t offset = offset_;
            const std::span<std::uint8_t> into(into_, size_);
            lock.unlock();
            std::size_t got = 0;
            bool failed = false;
            try {
                while (got < into.size()) {
                    const std::size_t n = source_.readAt(offset + got, into.subspan(got));
                    if (n == 0)
                        break;
                    got += n;
                }
            } catch (...) {
                failed = true;
            }
            lock.lock();
            got_ = got;
            failed_ = failed;
            done_ = true;
            changed_.notify_all();
        }
    }

    BlockSource& source_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint64_t offset_ = 0;
    std::uint8_t* into_ = nullptr;
    std::size_t size_ = 0;
    std::size_t got_ = 0;
    bool failed_ = false;
    bool asked_ = false;
    bool done_ = false;
    bool stop_ = false;
    std::thread thread_;  // last: it starts once the rest is in place
};

ByteStream::ByteStream(BlockSource& source, std::size_t blockSize, ReadAhead ahead)
    // No larger than the file: reads never pass the size taken here, and a small file
    // then costs no more memory than it holds.
    : source_(source),
      size_(source.size()),
      blockSize_(static_cast<std::size_t>(std::clamp<std::uint64_t>(size_, 16, blockSize < 16 ? 16 : blockSize)))
{
    // new without () leaves the bytes uninitialised, as make_unique_for_overwrite would.
    areas_[0].reset(new std::uint8_t[straddle + blockSize_]);
    data_ = areas_[0].get() + straddle;
#ifdef VELMIRAK_NO_THREADS
    // Without threads the stream reads every block itself.
    ahead = ReadAhead::Off;
#endif
    // A file of one block has nothing to read ahead.
    if (ahead == ReadAhead::On && size_ > blockSize_) {
        try {
            areas_[1].reset(new std::uint8_t[straddle + blockSize_]);
            ahead_ = std::make_unique<Ahead>(source_);
        } catch (const std::system_error&) {
            // No thread to be had: the stream reads without it.
        }
    }
}

ByteStream::~ByteStream() = default;

const std::uint8_t* ByteStream::readSlow(std::size_t n)
{
    const std::uint64_t pos = this->pos();
    // Nothing can be read at or past the end; this also keeps pos + n from overflowing.
    if (pos >= size_ || size_ - pos < n)
        throw IoError(io_code::ReadBeyondEnd);
    if (ahead_) {
        if (const std::uint8_t* p = takeAhead(pos, n))
            return p;
    }
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, size_ - pos));
    std::uint8_t* const into = areas_[active_].get() + straddle;
    moveBuffer(pos);
    data_ = into;
    bufLen_ = source_.readAt(pos, std::span<std::uint8_t>(into, want));
    if (bufLen_ < n)  // the file shrank under us
        throw IoError(io_code::ReadBeyondEnd);
    off_ = n;
    if (ahead_)
        askAhead();
    return data_;
}

const std::uint8_t* ByteStream::takeAhead(std::uint64_t pos, std::size_t n)
{
    const std::optional<Ahead::Block> block = ahead_->take();
    if (!block || block->failed)
        return nullptr;
    const std::uint64_t end = bufStart_ + bufLen_;
    std::uint8_t* const area = areas_[1 - active_].get();
    std::uint8_t* start;
    std::uint64_t length;
    if (pos < block->offset) {
        // The read straddles the two blocks: the bytes of this one go before the next.
        if (block->offset != end || pos < bufStart_ || block->offset - pos > straddle)
            return nullptr;
        const auto tail = static_cast<std::size_t>(block->offset - pos);
        start = area + straddle - tail;
        std::memcpy(start, data_ + (pos - bufStart_), tail);
        length = tail + block->size;
    } else {
        if (pos - block->offset >= block->size)
            return nullptr;
        start = area + straddle + (pos - block->offset);
        length = block->size - (pos - block->offset);
    }
    if (length < n)
        return nullptr;  // read again: the file may have shrunk under us
    active_ = 1 - active_;
    data_ = start;
    bufStart_ = pos;
    bufLen_ = length;
    off_ = n;
    askAhead();
    return data_;
}

void ByteStream::askAhead()
{
    const std::uint64_t next = bufStart_ + bufLen_;
    if (next >= size_)
        return;
    const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(blockSize_, size_ - next));
    ahead_->ask(next, areas_[1 - active_].get() + straddle, size);
}

}  // namespace facet
