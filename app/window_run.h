// A run of the window in progress: the job (dump/run_job.h) on a worker thread of its own,
// its start and batches queued to the window's thread and shown there through the RunView.
// The run is in progress while this object exists; destroying it stops the job and waits
// for its thread.
#pragma once

#include "run_view.h"
#include "stream_copy.h"

#include "dump/run_job.h"

#include <QObject>
#include <QString>

#include <atomic>
#include <exception>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace app {

class WindowRun final : public QObject, private dump::RunReporter {
    Q_OBJECT
public:
    WindowRun(QObject* parent, const RunTargets& targets, bool members) : QObject(parent), view_(targets, members) {}
    ~WindowRun() override;

    // The list's sources for a run over all members.
    void setSources(std::vector<QString> names) { sources_ = std::move(names); }
    // Starts the job on its thread; ended(result) is called on this object's thread when
    // the job is over and its last batch shown.
    void begin(dump::RunInput input, std::function<void(const dump::RunResult&)> ended);
    // The same over a pipe or device named file: the worker first copies it into a temporary
    // file (at most limit bytes), copied(copy) is called on this object's thread, and the
    // job reads the copy. A copy that fails or is stopped ends the run at once.
    void beginCopy(std::string file, std::uint64_t limit, dump::RunInput input,
                   std::function<void(const StreamCopy&)> copied, std::function<void(const dump::RunResult&)> ended);

    // Asks the job to stop at its next checkpoint.
    void stop() noexcept { stop_ = true; }
    const std::atomic<bool>& stopFlag() const noexcept { return stop_; }
    // A close of the window asked for: the window closes once the run is over.
    bool closeAfter = false;
    // What failed on the window's side while the batches were shown (memory running out);
    // the job was then stopped and its later batches dropped.
    std::exception_ptr windowError() const { return windowError_; }
    RunView& view() noexcept { return view_; }

private:
    // Calls ended(result) on this object's thread, queued behind what the job sent before.
    void post(std::function<void(const dump::RunResult&)> ended, dump::RunResult result);

    void started(const std::string& name, std::uint64_t size) override;
    void batch(dump::RunBatch batch) override;

    RunView view_;
    std::vector<QString> sources_;
    std::atomic<bool> stop_{false};
    std::exception_ptr windowError_;
    std::thread thread_;
};

}  // namespace app
