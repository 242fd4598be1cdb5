// A file read in order only: a pipe, a named pipe, a device (/dev/zero), standard input.
// Such a file has no size to plan by and may never end, so it is read a piece at a time,
// and a read waits only a short while for bytes, so that the caller can stay responsive.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace fileio {

// True when name is something that exists and is neither a regular file nor a folder
// (following symbolic links: /dev/stdin, /proc/self/fd/N).
bool isStream(const std::string& name) noexcept;

class StreamInput {
public:
    // Opens name (UTF-8) for reading; a named pipe without waiting for a writer (one with no
    // writer reads as ended). Raises IoError.
    explicit StreamInput(const std::string& name);
    ~StreamInput();
    StreamInput(const StreamInput&) = delete;
    StreamInput& operator=(const StreamInput&) = delete;

    // Reads up to out.size() bytes: the count read (0 at the end), or nothing when no byte
    // came within about waitMs milliseconds. Raises IoError.
    std::optional<std::size_t> read(std::span<std::uint8_t> out, int waitMs);

private:
    std::intptr_t handle_;  // a descriptor on POSIX, a HANDLE on Windows
};

}  // namespace fileio
