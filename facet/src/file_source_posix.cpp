// A file read through the C library on POSIX systems.
#include "facet/byte_stream.h"

#include "fileio/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

namespace facet {

using fileio::IoError;
using fileio::throwErrno;
namespace io_code = fileio::io_code;

namespace {

std::FILE* stream(void* file) noexcept
{
    return static_cast<std::FILE*>(file);
}

}  // namespace

FileSource::FileSource(const std::string& fileName)
{
    // POSIX lets a directory be opened for reading and fails only at the read, so it is refused
    // here. With the error code a failing check does not throw: the open below meets the problem
    // and reports it.
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        throw IoError(io_code::AccessDenied);
    errno = 0;
    // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if none comes.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throwErrno(io_code::FileNotFound);
    // The flag served the open alone. It is cleared so that reading a pipe waits for data instead
    // of failing with EAGAIN.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1 || !(file_ = ::fdopen(fd, "rb"))) {
        // close may change errno, so the cause of the failure is kept across it for the throw
        // below.
        const int err = errno;
        ::close(fd);
        errno = err;
    }
    if (!file_)
        throwErrno(io_code::FileNotFound);
    // The stream does its own buffering in large blocks.
    std::setvbuf(stream(file_), nullptr, _IONBF, 0);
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
    std::setvbuf(stream(file_), nullptr, _IONBF, 0);
    loadIfNotSeekable();
}

// Anything but a regular file (a pipe, a terminal, a device) is read to its end into data_, since
// it can't be read at an offset. A failed fstat counts as not regular.
void FileSource::loadIfNotSeekable()
{
    struct stat st {};
    const bool regular = ::fstat(::fileno(stream(file_)), &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        return;
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (;;) {
        // Grows by 1 MiB and trims to what came: 1500000 bytes leave 1048576 after the first pass
        // and 1500000 after the second, whose short count ends the loop.
        const std::size_t have = data_.size();
        data_.resize(have + chunk);
        errno = 0;
        const std::size_t got = std::fread(data_.data() + have, 1, chunk, stream(file_));
        data_.resize(have + got);
        // fread comes back short only at the end or on an error, and ferror tells the two apart.
        if (got < chunk) {
            if (std::ferror(stream(file_)))
                throwErrno(io_code::OtherBase + EIO);
            break;
        }
    }
    data_.shrink_to_fit();
    // Set once the input is complete; from then on size, readAt and stamp answer from data_.
    inMemory_ = true;
}

FileSource::~FileSource()
{
    if (file_ && ownsFile_)
        std::fclose(stream(file_));
}

std::uint64_t FileSource::size()
{
    if (inMemory_)
        return data_.size();
    // This moves the file position, which readAt does not depend on.
    if (fseeko(stream(file_), 0, SEEK_END) != 0)
        throwErrno();
    const off_t end = ftello(stream(file_));
    if (end < 0)
        throwErrno();
    return static_cast<std::uint64_t>(end);
}

std::size_t FileSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (inMemory_)
        return MemorySource(data_).readAt(offset, out);
    // Read at the offset, without a seek of its own: one system call a block.
    const int fd = ::fileno(stream(file_));
    std::size_t got = 0;
    // pread may give less than asked, so the loop goes on until out is full or the file ends. A
    // call interrupted by a signal is tried again.
    while (got < out.size()) {
        errno = 0;
        const ssize_t n = ::pread(fd, out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
        if (n > 0)
            got += static_cast<std::size_t>(n);
        else if (n == 0)
            break;
        else if (errno != EINTR)
            throwErrno(io_code::OtherBase + EIO);
    }
    return got;
}

void FileSource::close()
{
    std::FILE* f = stream(file_);
    // Cleared before fclose, so that the destructor does not close the file a second time, even
    // when fclose fails.
    file_ = nullptr;
    errno = 0;
    if (f && ownsFile_ && std::fclose(f) != 0)
        throwErrno();
}

FileSource::Stamp FileSource::stamp()
{
    // Bytes held in memory no longer change, so their time is always 0.
    if (inMemory_)
        return {data_.size(), 0};
    struct stat st {};
    if (::fstat(::fileno(stream(file_)), &st) != 0)
        throwErrno();
    // The time is in nanoseconds: 1 second and 5 nanoseconds give 1000000005.
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace facet
