#include "window_run.h"

#include "qt_text.h"

#include <QMetaObject>

namespace app {

WindowRun::~WindowRun()
{
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void WindowRun::begin(dump::RunInput input, std::function<void(const dump::RunResult&)> ended)
{
    thread_ = std::thread([this, input = std::move(input), ended = std::move(ended)]() mutable {
        auto result = std::make_shared<dump::RunResult>(dump::RunJob(std::move(input), *this, stop_).run());
        // Queued behind the last batch; dropped when the run is gone by then.
        QMetaObject::invokeMethod(this, [ended = std::move(ended), result] { ended(*result); }, Qt::QueuedConnection);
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
