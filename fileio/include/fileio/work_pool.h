// The core's worker threads: one small pool of up to as many workers as the machine has
// cores, each started when the jobs waiting outnumber the idle workers and kept as long as
// the program. Work goes to it as jobs whose
// results (or exceptions) the caller takes back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstddef>
#include <deque>
#include <exception>
#include <future>
#include <memory>
#include <mutex>
#include <condition_variable>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

namespace fileio {

namespace pool_detail {

// A piece of work that runs once, on a worker or on the thread that waits for it: whoever
// claims it first runs it.
class Task {
public:
    virtual ~Task() = default;
    bool claim() noexcept { return !claimed_.exchange(true, std::memory_order_acq_rel); }
    virtual void run() noexcept = 0;

private:
    std::atomic<bool> claimed_{false};
};

template <class T>
class TaskOf : public Task {
public:
    TaskOf() : result_(promise_.get_future()) {}
    std::future<T>& result() noexcept { return result_; }

protected:
    std::promise<T> promise_;
    std::future<T> result_;
};

template <class T, class F>
class TaskWith final : public TaskOf<T> {
public:
    explicit TaskWith(F f) : f_(std::move(f)) {}
    void run() noexcept override
    {
        try {
            if constexpr (std::is_void_v<T>) {
                f_();
                this->promise_.set_value();
            } else {
                this->promise_.set_value(f_());
            }
        } catch (...) {
            this->promise_.set_exception(std::current_exception());
        }
    }

private:
    F f_;
};

}  // namespace pool_detail

// A job given to the pool. get() never waits for a job no worker has started: it runs it
// on the calling thread instead, so that a job waited for from another job (or from a
// worker) cannot wait for ever behind the work that waits for it. Dropping a job that has
// not started keeps it from ever running; one already running is waited for, so that what it
// uses may go after.
template <class T>
class Job {
public:
    Job() = default;
    explicit Job(std::shared_ptr<pool_detail::TaskOf<T>> task) : task_(std::move(task)) {}
    ~Job() { cancel(); }
    Job(Job&&) noexcept = default;
    Job& operator=(Job&& other) noexcept
    {
        if (this != &other) {
            cancel();
            task_ = std::move(other.task_);
        }
        return *this;
    }
    Job(const Job&) = delete;
    Job& operator=(const Job&) = delete;

    bool valid() const noexcept { return task_ != nullptr; }

    // The job's result; raises what the job raised. The job is done with after this.
    T get()
    {
        const std::shared_ptr<pool_detail::TaskOf<T>> task = std::move(task_);
        if (std::exchange(unclaimed_, false) || task->claim())
            task->run();
        return task->result().get();
    }

    // Waits up to d for a worker to finish the job; true when get() no longer waits for a
    // worker (the job is done, or no worker has started it and get() will run it).
    template <class Rep, class Period>
    bool waitFor(std::chrono::duration<Rep, Period> d)
    {
        if (task_->claim()) {
            // No worker had it: it runs at get() on this thread.
            unclaimed_ = true;
            return true;
        }
        return unclaimed_ || task_->result().wait_for(d) == std::future_status::ready;
    }

    // Keeps the job from running when no worker has started it (true); otherwise waits
    // until it has run (false) and its result can still be taken.
    bool cancel() noexcept
    {
        if (!task_)
            return true;
        if (unclaimed_ || task_->claim()) {
            task_.reset();
            return true;
        }
        task_->result().wait();
        return false;
    }

private:
    std::shared_ptr<pool_detail::TaskOf<T>> task_;
    bool unclaimed_ = false;  // claimed by waitFor(), to be run by get()
};

class WorkPool {
public:
    // At least one worker.
    explicit WorkPool(std::size_t workers);
    // Jobs that no worker has started are dropped (their waiters run them); the workers end.
    ~WorkPool();
    WorkPool(const WorkPool&) = delete;
    WorkPool& operator=(const WorkPool&) = delete;

    // The program's pool: up to one worker a core (at least two).
    static WorkPool& shared();

    std::size_t workers() const noexcept { return workers_; }

    // Gives f to the pool. Built without threads, the job runs at get().
    template <class F>
    Job<std::invoke_result_t<F&>> submit(F f)
    {
        using T = std::invoke_result_t<F&>;
        auto task = std::make_shared<pool_detail::TaskWith<T, F>>(std::move(f));
        push(task);
        return Job<T>(std::move(task));
    }

private:
    void push(std::shared_ptr<pool_detail::Task> task);
    void work();

    std::size_t workers_;
    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<std::shared_ptr<pool_detail::Task>> queue_;
    bool stop_ = false;
    std::vector<std::thread> threads_;  // started as work comes, up to workers_
    std::size_t idle_ = 0;              // workers waiting for a job
};

}  // namespace fileio
