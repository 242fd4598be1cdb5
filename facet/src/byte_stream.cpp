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
#include <filesystem>
#include <system_error>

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

ByteStream::ByteStream(BlockSource& source, std::size_t blockSize)
    // No larger than the file: reads never pass the size taken here, and a small file
    // then costs no more memory than it holds.
    : source_(source),
      size_(source.size()),
      buf_(static_cast<std::size_t>(std::clamp<std::uint64_t>(size_, 16, blockSize < 16 ? 16 : blockSize)))
{
}

const std::uint8_t* ByteStream::readSlow(std::size_t n)
{
    const std::uint64_t pos = this->pos();
    // Nothing can be read at or past the end; this also keeps pos + n from overflowing.
    if (pos >= size_ || size_ - pos < n)
        throw IoError(io_code::ReadBeyondEnd);
    const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(buf_.size(), size_ - pos));
    moveBuffer(pos);
    bufLen_ = source_.readAt(pos, std::span<std::uint8_t>(buf_.data(), want));
    if (bufLen_ < n)  // the file shrank under us
        throw IoError(io_code::ReadBeyondEnd);
    off_ = n;
    return buf_.data();
}

}  // namespace facet
