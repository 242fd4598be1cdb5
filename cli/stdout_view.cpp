#include "stdout_view.h"

namespace cli {

OutputBuffer::OutputBuffer(std::FILE* out, std::size_t capacity)
    : out_(out), buf_(capacity < 4096 ? 4096 : capacity), next_(buf_.data()), end_(buf_.data() + buf_.size())
{
}

OutputBuffer::~OutputBuffer() { flush(); }

bool OutputBuffer::flush()
{
    const auto n = static_cast<std::size_t>(next_ - buf_.data());
    next_ = buf_.data();
    if (n == 0 || failed_)
        return !failed_;
    if (std::fwrite(buf_.data(), 1, n, out_) != n || std::fflush(out_) != 0)
        failed_ = true;
    return !failed_;
}

}  // namespace cli
