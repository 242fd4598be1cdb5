// A checked byte stream over a facet file. It reads the file in large blocks and serves
// the record-sized reads from memory; every failure raises IoError with its code, and a
// read that finds fewer bytes than it asks for raises code 100.
#pragma once

#include "fileio/io_error.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

private:
    // Reads a file that cannot seek into data_.
    void loadIfNotSeekable();

#ifdef _WIN32
    void* handle_ = nullptr;  // the file's HANDLE: read through the Windows API
#else
    std::FILE* file_ = nullptr;
    std::uint64_t filePos_ = 0;  // where the next fread starts
#endif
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

    explicit ByteStream(BlockSource& source, std::size_t blockSize = defaultBlockSize);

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

    // Returns a pointer to the next n bytes (n at most 16) and moves past them.
    // The pointer stays valid until the next read.
    const std::uint8_t* read(std::size_t n)
    {
        // off_ never lies before the buffer, so one comparison tells a hit.
        if (off_ + n <= bufLen_) [[likely]] {
            const std::uint8_t* p = buf_.data() + off_;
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
            const std::uint8_t* p = buf_.data() + off_;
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
        return {buf_.data() + (off_ - back), static_cast<std::size_t>(bufLen_ - off_ + back)};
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

    BlockSource& source_;
    std::uint64_t size_;
    std::vector<std::uint8_t> buf_;
    std::uint64_t bufStart_ = 0;  // the file position of buf_[0]
    std::uint64_t off_ = 0;       // the position, counted from bufStart_
    std::uint64_t bufLen_ = 0;    // the bytes of buf_ that hold file data
};

}  // namespace facet
