#include "fileio/stream_input.h"

#include "fileio/io_error.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace fileio {

bool isStream(const std::string& name) noexcept
{
    struct stat st {};
    return ::stat(name.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode);
}

StreamInput::StreamInput(const std::string& name)
{
    errno = 0;
    // Without O_NONBLOCK, opening a named pipe waits for a writer, for ever if none comes;
    // the reads wait by poll() instead.
    const int fd = ::open(name.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        throwErrno(io_code::FileNotFound);
    handle_ = fd;
}

StreamInput::~StreamInput() { ::close(static_cast<int>(handle_)); }

std::optional<std::size_t> StreamInput::read(std::span<std::uint8_t> out, int waitMs)
{
    const int fd = static_cast<int>(handle_);
    for (;;) {
        const ssize_t n = ::read(fd, out.data(), out.size());
        if (n >= 0)
            return static_cast<std::size_t>(n);
        if (errno == EINTR)
            continue;
        if (errno != EAGAIN && errno != EWOULDBLOCK)
            throwErrno(io_code::OtherBase + EIO);
        pollfd p{fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, waitMs);
        if (ready == 0)
            return std::nullopt;
        if (ready < 0 && errno != EINTR)
            throwErrno(io_code::OtherBase + EIO);
    }
}

}  // namespace fileio
