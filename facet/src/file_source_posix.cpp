// A file read through its descriptor on POSIX systems.
#include "facet/byte_stream.h"

#include "fileio/platform.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <system_error>

namespace facet {

using fileio::IoError;
using fileio::throwErrno;
namespace io_code = fileio::io_code;

namespace {

int descriptor(std::intptr_t file) noexcept
{
    return static_cast<int>(file);
}

}  // namespace

FileSource::FileSource(const std::string& fileName)
{
    // Opening a directory read-only succeeds on POSIX and only the reads fail, so a directory is
    // refused first. If the check itself fails, ec takes the error and open() below reports what
    // is wrong.
    std::error_code ec;
    if (std::filesystem::is_directory(fileName, ec))
        throw IoError(io_code::AccessDenied);
    errno = 0;
    // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if none comes.
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throwErrno(io_code::FileNotFound);
    // The flag was wanted for the open alone. Left on, a read from a pipe with no data yet would
    // fail with EAGAIN, which loadIfNotSeekable() throws, instead of waiting.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags == -1 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == -1) {
        // close() may change errno, so the error from fcntl is kept across it.
        const int err = errno;
        ::close(fd);
        errno = err;
        throwErrno(io_code::FileNotFound);
    }
    file_ = fd;
    loadIfNotSeekable();
}

FileSource::FileSource(StandardInput)
{
    // A copy of the descriptor, so that closing the source leaves standard input open.
    const int fd = ::fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
    if (fd < 0)
        throwErrno(io_code::FileNotFound);
    file_ = fd;
    loadIfNotSeekable();
}

// pread() needs a file with offsets. A pipe, a terminal or a device is read to its end into data_
// instead, and so is a descriptor that fstat() cannot describe.
void FileSource::loadIfNotSeekable()
{
    struct stat st {};
    const bool regular = ::fstat(descriptor(file_), &st) == 0 && S_ISREG(st.st_mode);
    if (regular)
        return;
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (;;) {
        const std::size_t have = data_.size();
        // Grows by a whole chunk, then is cut to what read() gave: 4096 bytes leave have + 4096.
        // At the end n is 0, which takes the whole chunk off again.
        data_.resize(have + chunk);
        errno = 0;
        const ssize_t n = ::read(descriptor(file_), data_.data() + have, chunk);
        if (n < 0) {
            data_.resize(have);
            if (errno == EINTR)
                continue;
            throwErrno(io_code::OtherBase + EIO);
        }
        data_.resize(have + static_cast<std::size_t>(n));
        if (n == 0)
            break;
    }
    data_.shrink_to_fit();
    inMemory_ = true;
}

FileSource::~FileSource()
{
    // close() sets file_ to -1, so a source closed by hand is not closed again here.
    if (file_ >= 0 && ownsFile_)
        ::close(descriptor(file_));
}

std::uint64_t FileSource::size()
{
    if (inMemory_)
        return data_.size();
    struct stat st {};
    errno = 0;
    if (::fstat(descriptor(file_), &st) != 0)
        throwErrno();
    return static_cast<std::uint64_t>(st.st_size);
}

std::size_t FileSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (inMemory_)
        return MemorySource(data_).readAt(offset, out);
    // Read at the offset, without a seek of its own: one system call a block.
    std::size_t got = 0;
    // pread() may give fewer bytes than asked for before the end, so the loop goes on until out is
    // full or it gives 0. A short count returned from here therefore means the end of the file.
    while (got < out.size()) {
        errno = 0;
        const ssize_t n =
            ::pread(descriptor(file_), out.data() + got, out.size() - got, static_cast<off_t>(offset + got));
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
    // file_ is cleared before the result is known: after a failed close the number may already
    // belong to another file, and the destructor must not close that one.
    const int fd = descriptor(file_);
    file_ = -1;
    errno = 0;
    if (fd >= 0 && ownsFile_ && ::close(fd) != 0)
        throwErrno();
}

FileSource::Stamp FileSource::stamp()
{
    if (inMemory_)
        return {data_.size(), 0};
    struct stat st {};
    if (::fstat(descriptor(file_), &st) != 0)
        throwErrno();
    // The time in nanoseconds: 2 s and 5 ns give 2000000005. Input held in memory has time 0, as
    // its bytes no longer change.
    return {static_cast<std::uint64_t>(st.st_size),
            static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

}  // namespace facet
