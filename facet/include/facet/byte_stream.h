// A checked byte stream over a facet file. It reads the file in large blocks and serves
// the record-sized reads from memory; every failure raises IoError with its code, and a
// read that finds fewer bytes than it asks for raises code 100.
#pragma once

#include "fileio/io_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace facet {

// Where the stream's bytes come from: a file, memory, or a test's failing source.
class BlockSource {
public:
    virtual ~BlockSource() = default;
    // The size in bytes, taken when asked.
    virtual std::uint64_t size() = 0;
    // Reads up to out.size() bytes at offset; returns fewer only at the end of the data.
    // Raises IoError when the operating system refuses.
    virtual std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) = 0;
};

// A file opened read-only, named in UTF-8. Opening a missing file raises code 2, a folder
// code 5; on Windows every failure carries the system's own error number. A file
// that cannot seek (a pipe, a named pipe, a terminal, standard input) is read whole into
// memory when opened and then served as a file; a named pipe is opened without waiting
// for a writer, and one with no writer reads as empty.
//
// size(), readAt() and stamp() may be called from any number of threads at once: each read
// is made at its offset (pread on POSIX, an overlapped offset on Windows), with no position
// shared between them. close() and the destructor must not meet another call.
class FileSource final : public BlockSource {
public:
    struct StandardInput {};

    explicit FileSource(const std::string& fileName);
    explicit FileSource(StandardInput);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    std::uint64_t size() override;
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // Closes the file, checked; the destructor closes unchecked when this was not called.
    void close();

    // What tells the open file's contents now from its contents before: its size and the
    // time of its last write, as the system keeps them (not the time of its last change of
    // any kind: a rename or a delete changes that, and the handle still reads the same
    // bytes). A file read into memory when opened never changes.
    struct Stamp {
        std::uint64_t size = 0;
        std::int64_t written = 0;
        friend bool operator==(const Stamp&, const Stamp&) = default;
    };
    // Raises IoError when the system cannot tell.
    Stamp stamp();

private:
    // Reads a file that cannot seek into data_.
    void loadIfNotSeekable();

    // The open file as the platform keeps it: a descriptor on POSIX, a HANDLE on Windows;
    // -1 (INVALID_HANDLE_VALUE) when there is none.
    std::intptr_t file_ = -1;
    bool ownsFile_ = true;  // false for standard input where it cannot be duplicated
    bool inMemory_ = false;
    std::vector<std::uint8_t> data_;
};

class MemorySource final : public BlockSource {
public:
    explicit MemorySource(std::span<const std::uint8_t> data) : data_(data) {}
    std::uint64_t size() override { return data_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::span<const std::uint8_t> data_;
};

class ByteStream {
public:
    static constexpr std::size_t defaultBlockSize = std::size_t{1} << 18;
    // Enough for a stream that is lent all of its source's bytes (lend()): reads past them
    // only find the end.
    static constexpr std::size_t lentBlockSize = 4096;

    // With ReadAhead::On, a job on the program's pool (fileio::WorkPool) reads the next block
    // while the caller works through the one before, for a source read from start to end; a read that goes
    // elsewhere, or that the thread could not serve whole, is made as without it. The source
    // is read by one thread at a time either way.
    enum class ReadAhead { Off, On };

    explicit ByteStream(BlockSource& source, std::size_t blockSize = defaultBlockSize,
                        ReadAhead ahead = ReadAhead::Off);
    ~ByteStream();
    ByteStream(const ByteStream&) = delete;
    ByteStream& operator=(const ByteStream&) = delete;

    std::uint64_t size() const noexcept { return size_; }
    std::uint64_t pos() const noexcept { return bufStart_ + off_; }
    bool eof() const noexcept { return pos() >= size_; }

    // Moves the position without reading; a position past the end fails at the next read.
    void seek(std::uint64_t pos) noexcept
    {
        if (pos >= bufStart_)
            off_ = pos - bufStart_;
        else
            moveBuffer(pos);
    }
    void skip(std::uint64_t n) noexcept { off_ += n; }
    void stepBack(std::uint64_t n) noexcept
    {
        if (off_ >= n)
            off_ -= n;
        else
            moveBuffer(pos() - n);
    }

    // Serves the reads from bytes, the source's from offset start on, without a copy, until
    // a read goes past them; it then reads the source as always. For a stream without the
    // read ahead. The bytes must stay in place until drop() or the next lend().
    void lend(std::uint64_t start, std::span<const std::uint8_t> bytes) noexcept
    {
        data_ = bytes.data();
        bufStart_ = start;
        off_ = 0;
        bufLen_ = bytes.size();
    }
    // Lets go of the bytes held: the next read reads the source.
    void drop() noexcept { moveBuffer(pos()); }

    // Returns a pointer to the next n bytes (n at most 16) and moves past them.
    // The pointer stays valid until the next read.
    const std::uint8_t* read(std::size_t n)
    {
        // off_ never lies before the buffer, so one comparison tells a hit.
        if (off_ + n <= bufLen_) [[likely]] {
            const std::uint8_t* p = data_ + off_;
            off_ += n;
            return p;
        }
        return readSlow(n);
    }

    // The next n bytes when the buffer holds them all, moving past them; null (and nothing
    // moved) when it does not. A read that cannot fail, for the callers' fast paths.
    const std::uint8_t* readBuffered(std::size_t n) noexcept
    {
        if (off_ + n <= bufLen_) [[likely]] {
            const std::uint8_t* p = data_ + off_;
            off_ += n;
            return p;
        }
        return nullptr;
    }

    // The bytes from back bytes before the position to the end of the buffer, for a caller
    // that walks many records at once and then moves on with skip(); empty when the buffer
    // does not hold the bytes behind the position. A view that cannot fail.
    std::span<const std::uint8_t> buffered(std::size_t back = 0) const noexcept
    {
        if (off_ < back || off_ > bufLen_)
            return {};
        return {data_ + (off_ - back), static_cast<std::size_t>(bufLen_ - off_ + back)};
    }

    std::uint8_t readU8() { return read(1)[0]; }
    std::int8_t readS8() { return static_cast<std::int8_t>(read(1)[0]); }

private:
    const std::uint8_t* readSlow(std::size_t n);
    // Empties the buffer and puts it at pos.
    void moveBuffer(std::uint64_t pos) noexcept
    {
        bufStart_ = pos;
        off_ = 0;
        bufLen_ = 0;
    }

    // The bytes before a block's place in its area: room for the end of the block before it
    // that a read straddles (a read takes at most 16 bytes).
    static constexpr std::size_t straddle = 16;
    class Ahead;
    // The block the read ahead holds, when it starts at or before pos; the stream's data then
    // continues the bytes from pos on, and the next block is asked for. Null, with nothing
    // changed, when it holds no such block.
    const std::uint8_t* takeAhead(std::uint64_t pos, std::size_t n);
    void askAhead();

    BlockSource& source_;
    std::uint64_t size_;
    std::size_t blockSize_;
    // One area, two with the read ahead: each straddle bytes and then a block.
    std::unique_ptr<std::uint8_t[]> areas_[2];
    int active_ = 0;                 // the area data_ lies in
    const std::uint8_t* data_;       // the bytes held, from bufStart_ on
    std::uint64_t bufStart_ = 0;     // the file position of data_[0]
    std::uint64_t off_ = 0;          // the position, counted from bufStart_
    std::uint64_t bufLen_ = 0;       // the bytes at data_ that hold file data
    std::unique_ptr<Ahead> ahead_;   // null without the read ahead
};

}  // namespace facet
