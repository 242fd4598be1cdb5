// The program's pool: results and exceptions come back, a job waited for from another job
// cannot deadlock the pool, a job dropped before it started never runs, and workers start
// as the jobs need them.
#include "fileio/work_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>
#include <thread>
#include <vector>

using fileio::Job;
using fileio::WorkPool;

TEST(WorkPool, JobsGiveBackTheirResultsAndExceptions)
{
    WorkPool pool(3);
    std::vector<Job<int>> jobs;
    for (int i = 0; i < 100; ++i)
        jobs.push_back(pool.submit([i] { return i * i; }));
    Job<int> failing = pool.submit([]() -> int { throw std::runtime_error("refused"); });
    for (int i = 0; i < 100; ++i)
        EXPECT_EQ(jobs[static_cast<std::size_t>(i)].get(), i * i);
    EXPECT_THROW(failing.get(), std::runtime_error);
}

TEST(WorkPool, JobWaitedForFromAJobOfTheOnlyWorkerRuns)
{
    // Its one worker waits for a job behind it in the queue: the waiter runs that one itself.
    WorkPool pool(1);
    Job<int> outer = pool.submit([&pool] {
        Job<int> inner = pool.submit([] { return 7; });
        return inner.get() + 1;
    });
    EXPECT_EQ(outer.get(), 8);
}

TEST(WorkPool, DroppedJobThatHadNotStartedNeverRuns)
{
#ifdef VELMIRAK_NO_THREADS
    GTEST_SKIP() << "without threads no job starts before it is taken";
#endif
    WorkPool pool(1);
    std::promise<void> open;
    std::shared_future<void> gate = open.get_future().share();
    std::atomic<bool> started{false};
    Job<void> blocker = pool.submit([gate, &started] {
        started = true;
        gate.wait();
    });
    while (!started)
        std::this_thread::yield();
    std::atomic<int> ran{0};
    {
        Job<void> dropped = pool.submit([&ran] { ++ran; });
        Job<void> waited = pool.submit([&ran] { ran += 10; });
        // No worker is free: the wait says get() will run it here.
        EXPECT_TRUE(waited.waitFor(std::chrono::milliseconds(1)));
        waited.get();
    }
    open.set_value();
    blocker.get();
    pool.submit([] {}).get();
    EXPECT_EQ(ran.load(), 10);
}

TEST(WorkPool, WorkersStartAsJobsWaitingOutnumberThem)
{
#ifdef VELMIRAK_NO_THREADS
    GTEST_SKIP() << "without threads no job starts before it is taken";
#endif
    // Four jobs that each go on only once all four run, three times over: the pool, which
    // starts no worker ahead of its jobs, must have started one for each of them.
    WorkPool pool(4);
    for (int round = 0; round < 3; ++round) {
        std::atomic<int> running{0};
        std::atomic<bool> release{false};
        std::vector<Job<void>> jobs;
        for (int i = 0; i < 4; ++i)
            jobs.push_back(pool.submit([&running, &release] {
                ++running;
                while (!release)
                    std::this_thread::yield();
            }));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (running < 4 && std::chrono::steady_clock::now() < until)
            std::this_thread::yield();
        EXPECT_EQ(running.load(), 4) << "round " << round;
        release = true;
        for (Job<void>& job : jobs)
            job.get();
    }
}
