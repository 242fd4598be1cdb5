// The supply of large blocks made ready ahead, on the program's pool.
#include "fileio/large_block_supply.h"

#include <new>

namespace fileio {

namespace {

// Touches a byte of each page, so that the system gives the block its memory now.
[[maybe_unused]] void faultIn(std::uint8_t* block) noexcept
{
    constexpr std::size_t smallPage = 4096;
    volatile std::uint8_t* p = block;
    for (std::size_t i = 0; i < largeBlockBytes; i += smallPage)
        p[i] = 0;
}

[[maybe_unused]] std::uint8_t* readyBlock() noexcept
{
    try {
        std::uint8_t* block = allocateLargeBlock();
        faultIn(block);
        return block;
    } catch (const std::bad_alloc&) {
        // The caller then asks the system itself, and learns of the failure there.
        return nullptr;
    }
}

}  // namespace

LargeBlockSupply::~LargeBlockSupply()
{
    if (next_.valid() && !next_.cancel())
        freeLargeBlock(next_.get());
}

std::uint8_t* LargeBlockSupply::take()
{
#ifdef VELMIRAK_NO_THREADS
    // Without threads every block comes from the system when it is taken.
    return allocateLargeBlock();
#else
    // A block no worker has started on yet is not made here: that would only wait longer.
    std::uint8_t* block = nullptr;
    if (next_.valid() && !next_.cancel())
        block = next_.get();
    try {
        next_ = WorkPool::shared().submit(readyBlock);
    } catch (const std::bad_alloc&) {
        next_ = {};
    }
    return block ? block : allocateLargeBlock();
#endif
}

}  // namespace fileio
