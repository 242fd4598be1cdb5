/*
 * Replaces the global operator new and delete with forms over malloc and free; the array and
 * nothrow news all reach the size check in the plain one.
 */
#include "failing_new.h"

#include <cstdlib>
#include <new>

namespace testing_facet {
std::atomic<std::size_t> failingSize{0};
// A default id matches no running thread, so none is spared until one is stored.
std::atomic<std::thread::id> sparedThread{};
}  // namespace testing_facet

void* operator new(std::size_t n)
{
    // Without n != 0, a zero-byte request would match the idle value 0 and throw.
    if (n != 0 && n == testing_facet::failingSize.load() && std::this_thread::get_id() != testing_facet::sparedThread.load())
        throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory.
    if (void* p = std::malloc(n == 0 ? 1 : n))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
// The other forms, so that every allocation and release pairs malloc with free.
void* operator new[](std::size_t n) { return ::operator new(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // An exception leaving this noexcept function would end the program.
    try {
        return ::operator new(n);
    } catch (const std::bad_alloc&) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return ::operator new(n, tag); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
