#include "facet/byte_stream.h"

#include <sys/stat.h>
#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#else
#include <fcntl.h>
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

namespace {

bool seekFile(std::FILE* f, std::uint64_t offset)
{
#ifdef _WIN32
    return _fseeki64(f, static_cast<long long>(offset), SEEK_SET) == 0;
#else
    return fseeko(f, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

}  // namespace

FileSource::FileSource(const std::string& fileName)
{
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        throw IoError(io_code::AccessDenied);
    errno = 0;
#ifdef _WIN32
    file_ = std::fopen(fileName.c_str(), "rb");
#else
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
#endif
    if (!file_)
        throwErrno(io_code::FileNotFound);
    // The stream does its own buffering in large blocks.
    std::setvbuf(file_, nullptr, _IONBF, 0);
    loadIfNotSeekable();
}

FileSource::FileSource(StandardInput)
{
#ifdef _WIN32
    _setmode(_fileno(stdin), _O_BINARY);
    file_ = stdin;
    ownsFile_ = false;
#else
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
#endif
    loadIfNotSeekable();
}

void FileSource::loadIfNotSeekable()
{
#ifdef _WIN32
    struct _stat64 st {};
    const bool regular = _fstat64(_fileno(file_), &st) == 0 && (st.st_mode & _S_IFMT) == _S_IFREG;
#else
    struct stat st {};
    const bool regular = ::fstat(::fileno(file_), &st) == 0 && S_ISREG(st.st_mode);
#endif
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
#ifdef _WIN32
    if (_fseeki64(file_, 0, SEEK_END) != 0)
        throwErrno();
    const long long end = _ftelli64(file_);
#else
    if (fseeko(file_, 0, SEEK_END) != 0)
        throwErrno();
    const off_t end = ftello(file_);
#endif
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
