// Memory for large buffers in blocks of 2 MB, each aligned to its size and taken from the
// system itself: where the system gives huge pages on request (Linux), a block is one page,
// faulted in once instead of 512 times, which matters where fresh memory is costly to
// fault in. A file per platform: large_blocks_posix.cpp, large_blocks_windows.cpp.
#pragma once

#include <cstddef>
#include <cstdint>

namespace fileio {

inline constexpr std::size_t largeBlockBytes = std::size_t{2} << 20;

// A block of largeBlockBytes, its contents unspecified. Raises std::bad_alloc.
std::uint8_t* allocateLargeBlock();
void freeLargeBlock(std::uint8_t* block) noexcept;

}  // namespace fileio
