#include "facet/byte_stream.h"

#include "fileio/platform.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>

namespace facet {

using fileio::IoError;
using fileio::throwErrno;
namespace io_code = fileio::io_code;

#ifdef _WIN32

// The system's own error numbers are the codes (2 file not found, 3 path not found, 5
// access denied, 32 sharing violation, ...): no mapping through the C runtime's errno.
namespace {

[[noreturn]] void throwLastError()
{
    const DWORD err = ::GetLastError();
    if (err == 0)
        throw IoError(io_code::AccessDenied);
    throw IoError(static_cast<int>(err), std::error_code(static_cast<int>(err), std::system_category()));
}

}  // namespace

FileSource::FileSource(const std::string& fileName)
{
    const std::filesystem::path path = fileio::nativePath(fileName);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw IoError(io_code::AccessDenied);
    // Others may read and write it meanwhile, as with the C runtime's fopen.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throwLastError();
    handle_ = h;
    loadIfNotSeekable();
}

FileSource::FileSource(StandardInput)
{
    handle_ = ::GetStdHandle(STD_INPUT_HANDLE);
    ownsFile_ = false;
    if (handle_ == INVALID_HANDLE_VALUE || handle_ == nullptr) {
        handle_ = nullptr;
        throw IoError(io_code::FileNotFound);
    }
    loadIfNotSeekable();
}

void FileSource::loadIfNotSeekable()
{
    if (::GetFileType(handle_) == FILE_TYPE_DISK)
        return;
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (;;) {
        const std::size_t have = data_.size();
        data_.resize(have + chunk);
        DWORD got = 0;
        const BOOL ok = ::ReadFile(handle_, data_.data() + have, static_cast<DWORD>(chunk), &got, nullptr);
        data_.resize(have + got);
        if (!ok) {
            // A pipe whose writer has gone has ended.
            if (::GetLastError() == ERROR_BROKEN_PIPE)
                break;
            throwLastError();
        }
        if (got == 0)
            break;
    }
    data_.shrink_to_fit();
    inMemory_ = true;
}

FileSource::~FileSource()
{
    if (handle_ && ownsFile_)
        ::CloseHandle(handle_);
}

std::uint64_t FileSource::size()
{
    if (inMemory_)
        return data_.size();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handle_, &size))
        throwLastError();
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t FileSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (inMemory_)
        return MemorySource(data_).readAt(offset, out);
    std::size_t got = 0;
    while (got < out.size()) {
        OVERLAPPED at{};
        const std::uint64_t pos = offset + got;
        at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, std::size_t{1} << 30));
        DWORD n = 0;
        if (!::ReadFile(handle_, out.data() + got, want, &n, &at)) {
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            throwLastError();
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void FileSource::close()
{
    void* h = handle_;
    handle_ = nullptr;
    if (h && ownsFile_ && !::CloseHandle(h))
        throwLastError();
}

#else

namespace {

bool seekFile(std::FILE* f, std::uint64_t offset)
{
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
}

}  // namespace

FileSource::FileSource(const std::string& fileName)
{
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        throw IoError(io_code::AccessDenied);
    errno = 0;
    // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if none comes.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throwErrno(io_code::FileNotFound);
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !(file_ = ::fdopen(fd, "rb"))) {
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    if (!file_)
        throwErrno(io_code::FileNotFound);
    // The stream does its own buffering in large blocks.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    loadIfNotSeekable();
}

FileSource::FileSource(StandardInput)
{
    // A copy of the descriptor, so that closing the source leaves standard input open.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwErrno(io_code::FileNotFound);
    file_ = ::fdopen(fd, "rb");
    if (!file_) {
        const int err = errno;
        ::close(fd);
        errno = err;
        throwErrno();
    }
    std::setvbuf(file_, nullptr, _IONBF, 0);
    loadIfNotSeekable();
}

void FileSource::loadIfNotSeekable()
{
    struct stat st {};
    const bool regular = ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        return;
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (;;) {
        const std::size_t have = data_.size();
        data_.resize(have + chunk);
        errno = 0;
        const std::size_t got = std::fread(data_.data() + have, 1, chunk, file_);
        data_.resize(have + got);
        if (got < chunk) {
            if (std::ferror(file_))
                throwErrno(io_code::OtherBase + EIO);
            break;
        }
    }
    data_.shrink_to_fit();
    inMemory_ = true;
}

FileSource::~FileSource()
{
    if (file_ && ownsFile_)
        std::fclose(file_);
}

std::uint64_t FileSource::size()
{
    if (inMemory_)
        return data_.size();
    if (fseeko(file_, 0, SEEK_END) != 0)
        throwErrno();
    const off_t end = ftello(file_);
    if (end < 0)
        throwErrno();
    filePos_ = ~std::uint64_t{0};  // forces a seek before the next read
    return static_cast<std::uint64_t>(end);
}

std::size_t FileSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (inMemory_)
        return MemorySource(data_).readAt(offset, out);
    if (offset != filePos_) {
        errno = 0;
        if (!seekFile(file_, offset))
            throwErrno();
        filePos_ = offset;
    }
    errno = 0;
    const std::size_t got = std::fread(out.data(), 1, out.size(), file_);
    filePos_ += got;
    if (got < out.size() && std::ferror(file_)) {
        std::clearerr(file_);
        filePos_ = ~std::uint64_t{0};
        throwErrno(io_code::OtherBase + EIO);
    }
    return got;
}

void FileSource::close()
{
    std::FILE* f = file_;
    file_ = nullptr;
    errno = 0;
    if (f && ownsFile_ && std::fclose(f) != 0)
        throwErrno();
}

#endif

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
    areas_[0] = std::make_unique_for_overwrite<std::uint8_t[]>(straddle + blockSize_);
    data_ = areas_[0].get() + straddle;
    // A file of one block has nothing to read ahead.
    if (ahead == ReadAhead::On && size_ > blockSize_) {
        try {
            areas_[1] = std::make_unique_for_overwrite<std::uint8_t[]>(straddle + blockSize_);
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
