// Large blocks from the C++ heap, aligned to their size (large pages on Windows need a
// privilege that a user's program does not have).
#include "fileio/large_blocks.h"

#include <new>

namespace fileio {

std::uint8_t* allocateLargeBlock()
{
    return static_cast<std::uint8_t*>(::operator new(largeBlockBytes, std::align_val_t{largeBlockBytes}));
}

void freeLargeBlock(std::uint8_t* block) noexcept
{
    ::operator delete(block, std::align_val_t{largeBlockBytes});
}

}  // namespace fileio
