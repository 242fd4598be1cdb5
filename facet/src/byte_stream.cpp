// The checked byte stream and the sources in memory; a file's source is in a file per
// platform (file_source_posix.cpp, file_source_windows.cpp).
#include "facet/byte_stream.h"

#include "fileio/work_pool.h"

#include <algorithm>
#include <optional>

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

// A stream's read ahead: the next block, read by a job on the program's pool while the
// stream's caller works through the one before.
class ByteStream::Ahead {
public:
    explicit Ahead(BlockSource& source) : source_(source) {}

    struct Block {
        std::uint64_t offset = 0;
        std::size_t size = 0;  // bytes read: fewer than asked only at the end of the data
        bool failed = false;   // the source refused: the stream reads again itself
    };

    // Asks for size bytes at offset into into; the block asked for before must be taken.
    // Without a job to be had, nothing is read ahead.
    void ask(std::uint64_t offset, std::uint8_t* into, std::size_t size) noexcept
    {
        try {
            job_ = fileio::WorkPool::shared().submit([&source = source_, offset, into, size] {
                Block block{offset, 0, false};
                const std::span<std::uint8_t> out(into, size);
                try {
                    while (block.size < out.size()) {
                        const std::size_t n = source.readAt(offset + block.size, out.subspan(block.size));
                        if (n == 0)
                            break;
                        block.size += n;
                    }
                } catch (...) {
                    block.failed = true;
                }
                return block;
            });
        } catch (...) {
            job_ = {};
        }
    }

    // The block asked for, once read; nullopt when none was asked for.
    std::optional<Block> take()
    {
        if (!job_.valid())
            return std::nullopt;
        return job_.get();
    }

private:
    BlockSource& source_;
    fileio::Job<Block> job_;  // last: a read still running is waited for before the rest goes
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
        areas_[1].reset(new std::uint8_t[straddle + blockSize_]);
        ahead_ = std::make_unique<Ahead>(source_);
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
