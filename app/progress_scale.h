// Maps a byte count onto the progress bar's int range.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>

namespace app {

class ProgressScale {
public:
    explicit ProgressScale(std::uint64_t size = 0) : size_(size)
    {
        while ((size_ >> shift_) > static_cast<std::uint64_t>(INT_MAX))
            ++shift_;
        // A bar whose maximum is 0 shows an endless busy animation; an empty file shows empty.
        maximum_ = std::max(1, static_cast<int>(size_ >> shift_));
    }

    int maximum() const noexcept { return maximum_; }
    int value(std::uint64_t position) const noexcept { return static_cast<int>(std::min(position, size_) >> shift_); }

private:
    std::uint64_t size_;
    unsigned shift_ = 0;  // positions are divided by 2^shift_
    int maximum_ = 0;
};

}  // namespace app
