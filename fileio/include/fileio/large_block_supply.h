// Large blocks made ready ahead, for a buffer that grows a block at a time.
#pragma once

#include "fileio/large_blocks.h"
#include "fileio/work_pool.h"

#include <cstdint>

namespace fileio {

// Large blocks for a buffer that grows a block at a time: while the caller fills one, a job on
// the program's pool takes the next from the system and touches its pages, so that the
// system's cost of fresh memory falls on a worker, not on the caller.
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
    Job<std::uint8_t*> next_;  // the block being made ready; null when that failed
};

}  // namespace fileio
