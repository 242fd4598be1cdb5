// The supply of large blocks made ready ahead, on a thread of its own.
#include "fileio/large_block_supply.h"

#include <new>

namespace fileio {

namespace {

// Touches a byte of each page, so that the system gives the block its memory now.
void faultIn(std::uint8_t* block) noexcept
{
    constexpr std::size_t smallPage = 4096;
    volatile std::uint8_t* p = block;
    for (std::size_t i = 0; i < largeBlockBytes; i += smallPage)
        p[i] = 0;
}

}  // namespace

LargeBlockSupply::~LargeBlockSupply()
{
    if (thread_.joinable()) {
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        changed_.notify_all();
        thread_.join();
    }
    freeLargeBlock(ready_);
}

std::uint8_t* LargeBlockSupply::take()
{
#ifdef VELMIRAK_NO_THREADS
    // Without threads every block comes from the system when it is taken.
    return allocateLargeBlock();
#else
    std::uint8_t* block = nullptr;
    {
        std::unique_lock lock(mutex_);
        if (!thread_.joinable())
            thread_ = std::thread([this] { work(); });
        changed_.wait(lock, [this] { return !asked_; });
        block = ready_;
        ready_ = nullptr;
        asked_ = true;
    }
    changed_.notify_all();
    return block ? block : allocateLargeBlock();
#endif
}

void LargeBlockSupply::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        changed_.wait(lock, [this] { return stop_ || asked_; });
        if (stop_)
            return;
        lock.unlock();
        std::uint8_t* block = nullptr;
        try {
            block = allocateLargeBlock();
            faultIn(block);
        } catch (const std::bad_alloc&) {
            // The caller then asks the system itself, and learns of the failure there.
        }
        lock.lock();
        ready_ = block;
        asked_ = false;
        changed_.notify_all();
    }
}

}  // namespace fileio
