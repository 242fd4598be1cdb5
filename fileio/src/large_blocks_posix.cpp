// Large blocks from mmap, trimmed to their alignment and marked for huge pages.
#include "fileio/large_blocks.h"

#include <sys/mman.h>

#include <new>

namespace fileio {

std::uint8_t* allocateLargeBlock()
{
    constexpr std::size_t bytes = largeBlockBytes;
    void* p = ::mmap(nullptr, 2 * bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED)
        throw std::bad_alloc();
    const auto start = reinterpret_cast<std::uintptr_t>(p);
    const std::uintptr_t aligned = (start + bytes - 1) & ~std::uintptr_t{bytes - 1};
    if (aligned > start)
        ::munmap(p, aligned - start);
    if (const std::uintptr_t tail = start + 2 * bytes - (aligned + bytes); tail > 0)
        ::munmap(reinterpret_cast<void*>(aligned + bytes), tail);
    auto* block = reinterpret_cast<std::uint8_t*>(aligned);
#if defined(MADV_HUGEPAGE)
    // Where huge pages are given on request only; elsewhere the block has small pages.
    ::madvise(block, bytes, MADV_HUGEPAGE);
#endif
    return block;
}

void freeLargeBlock(std::uint8_t* block) noexcept
{
    if (block)
        ::munmap(block, largeBlockBytes);
}

}  // namespace fileio
