/*
 * Buffers formatted lines and writes them to the stream in blocks, the remainder on destruction.
 */
#include "stdout_view.h"

namespace cli {

OutputBuffer::OutputBuffer(std::FILE* out, std::size_t capacity)
    : out_(out),
      buf_(new char[capacity < 4096 ? 4096 : capacity]),
      next_(buf_.get()),
      end_(buf_.get() + (capacity < 4096 ? 4096 : capacity))
{
}

OutputBuffer::~OutputBuffer() { flush(); }

bool OutputBuffer::flush()
{
    const auto n = static_cast<std::size_t>(next_ - buf_.get());
    // Rewound even if the write fails, so line() has room again.
    next_ = buf_.get();
    if (n == 0 || failed_)
        return !failed_;
    // A failure is permanent: later flushes drop their text unwritten.
    if (std::fwrite(buf_.get(), 1, n, out_) != n || std::fflush(out_) != 0)
        failed_ = true;
    return !failed_;
}

}  // namespace cli
