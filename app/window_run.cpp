/*
 * Runs a dump job on a worker thread and hands what it produces to this object's thread through
 * queued calls, which arrive in the order they were sent. The worker touches neither view_ nor
 * windowError_; stop_ is atomic because both threads use it.
 */
#include "window_run.h"

#include "qt_text.h"

#include <QMetaObject>

namespace app {

WindowRun::~WindowRun()
{
    // Set before the join, which would otherwise last as long as the job. The join must come
    // before the members go, since the worker still uses them and calls this object's overrides.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void WindowRun::post(std::function<void(const dump::RunResult&)> ended, dump::RunResult result)
{
    // Dropped when the run is gone by then.
    auto r = std::make_shared<dump::RunResult>(std::move(result));
    QMetaObject::invokeMethod(this, [ended = std::move(ended), r] { ended(*r); }, Qt::QueuedConnection);
}

void WindowRun::begin(dump::RunInput input, std::function<void(const dump::RunResult&)> ended)
{
    // One start per object: assigning to a thread that is still joinable ends the program.
    thread_ = std::thread([this, input = std::move(input), ended = std::move(ended)]() mutable {
        post(std::move(ended), dump::RunJob(std::move(input), *this, stop_).run());
    });
}

void WindowRun::beginCopy(std::string file, std::uint64_t limit, dump::RunInput input,
                          std::function<void(const StreamCopy&)> copied,
                          std::function<void(const dump::RunResult&)> ended)
{
    thread_ = std::thread([this, file = std::move(file), limit, input = std::move(input), copied = std::move(copied),
                           ended = std::move(ended)]() mutable {
        dump::RunResult result;
        try {
            auto copy = std::make_shared<StreamCopy>(
                copyStream(file, limit, [](std::uint64_t) {}, [this] { return stop_.load(); }));
            // Queued before the job starts, so copied runs ahead of started and the batches. The
            // worker does not wait for it and may already be reading the file. A stopped copy is
            // passed on too, with an empty path.
            QMetaObject::invokeMethod(
                this,
                [this, copied = std::move(copied), copy] {
                    try {
                        copied(*copy);
                    } catch (...) {
                        windowError_ = std::current_exception();
                        stop_ = true;
                    }
                },
                Qt::QueuedConnection);
            if (copy->end == CopyEnd::Stopped) {
                result.stopped = true;
            } else {
                input.path = toUtf8(copy->path);
                result = dump::RunJob(std::move(input), *this, stop_).run();
            }
        } catch (...) {
            // An exception leaving the thread's function would end the program, so it travels in
            // the result to ended.
            result.error = std::current_exception();
        }
        post(std::move(ended), std::move(result));
    });
}

void WindowRun::started(const std::string& name, std::uint64_t size)
{
    QMetaObject::invokeMethod(
        this,
        [this, shown = fromUtf8(name), size] {
            if (!windowError_)
                view_.started(shown, size, std::move(sources_));
        },
        Qt::QueuedConnection);
}

void WindowRun::batch(dump::RunBatch batch)
{
    auto b = std::make_shared<dump::RunBatch>(std::move(batch));
    QMetaObject::invokeMethod(
        this,
        [this, b] {
            // Batches queued before the job noticed stop_ still arrive; they are dropped, and the
            // first error stays.
            if (windowError_)
                return;
            try {
                view_.batch(*b);
            } catch (...) {
                windowError_ = std::current_exception();
                stop_ = true;
            }
        },
        Qt::QueuedConnection);
}

}  // namespace app
