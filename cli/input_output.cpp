/*
 * Gives the one-pass reader its bytes and words the error lines for failed inputs and outputs.
 * readSequential fills its buffer through SequentialInput and then lets HeldBytes serve that
 * buffer at file offsets. Failures are thrown, and readFailure or writeFailure turns the caught
 * exception into one line.
 */
#include "input_output.h"

#include "fileio/io_error.h"
#include "fileio/platform.h"
#include "fileio/shown_name.h"
#include "fileio/stream_input.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <new>

namespace cli {

SequentialInput::SequentialInput(const std::string& name) : standardInput_(name == standardInputName)
{
    if (standardInput_)
        return;
    // Cleared first, so that a value left by an earlier call is not taken for this failure's
    // cause.
    errno = 0;
    file_.open(fileio::nativePath(name), std::ios::binary);
    if (!file_.is_open())
        fileio::throwErrno(fileio::io_code::FileNotFound);
}

SequentialInput::~SequentialInput() = default;

std::size_t SequentialInput::read(std::span<std::uint8_t> out)
{
    errno = 0;
    if (standardInput_) {
        std::size_t done = 0;
        while (done < out.size()) {
            const std::size_t got = std::fread(out.data() + done, 1, out.size() - done, stdin);
            done += got;
            if (got == 0) {
                if (std::ferror(stdin))
                    fileio::throwErrno(fileio::io_code::OtherBase + EIO);
                break;
            }
        }
        return done;
    }
    file_.read(reinterpret_cast<char*>(out.data()), static_cast<std::streamsize>(out.size()));
    // Meeting the end sets eofbit and failbit but not badbit, so a short last read is returned as
    // its count, and the next call gives 0.
    if (file_.bad())
        fileio::throwErrno(fileio::io_code::OtherBase + EIO);
    return static_cast<std::size_t>(file_.gcount());
}

bool isSequential(const std::string& name) { return name == standardInputName || fileio::isStream(name); }

std::size_t detail::HeldBytes::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    // The first test keeps the unsigned subtraction from wrapping. With start_ 100 and 50 bytes
    // held, offset 150 gives 0, and offset 140 with room for 16 gives 10.
    if (offset < start_ || offset - start_ >= bytes_.size())
        return 0;
    const auto from = static_cast<std::size_t>(offset - start_);
    const std::size_t n = std::min(out.size(), bytes_.size() - from);
    std::memcpy(out.data(), bytes_.data() + from, n);
    return n;
}

namespace {

bool outOfMemory(const std::exception& e) { return dynamic_cast<const std::bad_alloc*>(&e) != nullptr; }

}  // namespace

// The line names the package or member already.
std::string failureText(const std::exception& e) { return fileio::failureText(e, fileio::FileNamed::ByCaller); }

std::string readFailure(const std::string& name, const std::exception& e)
{
    // This line gives no cause, so failureText is not called.
    if (outOfMemory(e))
        return "facetdump: out of memory while reading " + fileio::shownName(name);
    return "facetdump: cannot read " + fileio::shownName(name) + ": " + failureText(e);
}

std::string writeFailure(const std::string& path, const std::exception& e)
{
    if (outOfMemory(e))
        return "facetdump: out of memory while writing " + fileio::shownName(path);
    return "facetdump: cannot write " + fileio::shownName(path) + ": " + failureText(e);
}

}  // namespace cli
