// Large blocks made ready ahead, for a buffer that grows a block at a time.
#pragma once

#include "fileio/large_blocks.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace fileio {

// Large blocks for a buffer that grows a block at a time: while the caller fills one, a thread
// of the supply's own takes the next from the system and touches its pages, so that the
// system's cost of fresh memory falls on that thread, not on the caller's.
class LargeBlockSupply {
public:
    LargeBlockSupply() = default;
    // Frees the block made ready and not taken.
    ~LargeBlockSupply();
    LargeBlockSupply(const LargeBlockSupply&) = delete;
    LargeBlockSupply& operator=(const LargeBlockSupply&) = delete;

    // A block as allocateLargeBlock() gives it: the one made ready, else a new one (the first
    // time, or when making it ready failed). Then the next is made ready. Raises std::bad_alloc.
    std::uint8_t* take();

private:
    void work();

    std::mutex mutex_;
    std::condition_variable changed_;
    std::uint8_t* ready_ = nullptr;
    bool asked_ = false;  // the thread is making a block ready
    bool stop_ = false;
    std::thread thread_;  // started by the first take()
};

}  // namespace fileio
