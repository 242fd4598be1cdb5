// The window reads a pipe or a device (standard input, a named pipe, /dev/zero) as a file:
// its bytes are copied into a temporary file as they come, which the dump then reads like
// any file. The copy stops at a bound that leaves the disk room, so an input that never
// ends fills neither memory nor the disk.
#pragma once

#include <QString>

#include <cstdint>
#include <functional>
#include <string>

namespace app {

// Why a copy ended.
enum class CopyEnd {
    Ended,    // the input ended
    Bounded,  // it reached its bound; what it copied is there
    Stopped,  // stopRequested said so; nothing is kept
};

struct StreamCopy {
    QString path;  // the temporary file; empty when nothing is kept
    std::uint64_t size = 0;
    CopyEnd end = CopyEnd::Ended;
    // Bounded: why, as a sentence that ends the run's message.
    QString bound;
};

// The folder's free space the copy leaves: 1 GiB, or a twentieth of the disk if more.
std::uint64_t spaceKept(std::uint64_t diskSize);

// Copies the stream named name (UTF-8) into a new temporary file, at most limit bytes and
// never into the disk's last spaceKept(). progress(bytes so far) is called about every frame
// and between the waits for bytes; stopRequested is asked at the same times. Raises IoError
// when the input cannot be read, std::runtime_error naming the temporary file when it
// cannot be written; no temporary file is left then.
StreamCopy copyStream(const std::string& name, std::uint64_t limit,
                      const std::function<void(std::uint64_t)>& progress,
                      const std::function<bool()>& stopRequested);

}  // namespace app
