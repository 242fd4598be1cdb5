// The test program's operator new, which fails allocations of exactly failingSize bytes on
// every thread but sparedThread: memory running out on a worker thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <thread>

namespace testing_facet {
extern std::atomic<std::size_t> failingSize;  // 0: none fails
extern std::atomic<std::thread::id> sparedThread;
}  // namespace testing_facet
