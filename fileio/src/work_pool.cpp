// The program's worker threads.
#include "fileio/work_pool.h"

#include <algorithm>
#include <system_error>

namespace fileio {

WorkPool::WorkPool(std::size_t workers) : workers_(std::max<std::size_t>(1, workers)) {}

WorkPool::~WorkPool()
{
    {
        std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    changed_.notify_all();
    for (std::thread& t : threads_)
        t.join();
}

WorkPool& WorkPool::shared()
{
    static WorkPool pool(std::max(2u, std::thread::hardware_concurrency()));
    return pool;
}

void WorkPool::push(std::shared_ptr<pool_detail::Task> task)
{
#ifdef VELMIRAK_NO_THREADS
    // Nothing queued: the job runs when it is taken.
    (void)task;
#else
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(task));
        // A worker starts when the jobs waiting outnumber the idle workers, so a program
        // that never has more than two jobs at once keeps two. A worker the system refuses
        // leaves the jobs to the others, or to their waiters.
        if (queue_.size() > idle_ && threads_.size() < workers_) {
            try {
                threads_.emplace_back([this] { work(); });
            } catch (const std::system_error&) {
                if (threads_.empty()) {
                    queue_.pop_back();
                    return;
                }
            }
        }
    }
    changed_.notify_one();
#endif
}

void WorkPool::work()
{
    std::unique_lock lock(mutex_);
    for (;;) {
        ++idle_;
        changed_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        --idle_;
        if (stop_)
            return;
        std::shared_ptr<pool_detail::Task> task = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        if (task->claim())
            task->run();
        task.reset();
        lock.lock();
    }
}

}  // namespace fileio
