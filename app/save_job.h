// A save of the window's dump in progress: the dump's text written through the safe writer
// on a worker thread of its own, from a reader of its own over the dump's index (the
// window's dump is not shared), its progress and end queued to the window's thread. The save
// is in progress while this object exists; destroying it stops the job (no new file, the
// earlier one as it was) and waits for its thread.
#pragma once

#include "dump/file_dump.h"

#include <QObject>

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace app {

// How a save ended.
struct SaveOutcome {
    enum class Kind : std::uint8_t {
        Done,
        Cancelled,      // by the stop flag: nothing written
        ReadFailed,     // reading the dump's source failed
        WriteFailed,    // writing the file failed
        SourceChanged,  // the source no longer holds what the run read
        OutOfMemory,
    };
    Kind kind = Kind::Done;
    std::exception_ptr error;  // the failure, for its message
};

class SaveJob final : public QObject {
    Q_OBJECT
public:
    // Writes the text of reader to file (as UTF-8).
    SaveJob(QObject* parent, std::unique_ptr<dump::FileDump> reader, std::string file)
        : QObject(parent), reader_(std::move(reader)), file_(std::move(file))
    {
    }
    ~SaveJob() override;

    // Starts the job on its thread. On this object's thread, progress(linesDone) is called
    // about every frame and after the last piece, and ended(outcome) once at the end.
    void begin(std::function<void(std::uint64_t)> progress, std::function<void(const SaveOutcome&)> ended);
    // Asks the job to stop after the piece it writes (the file is then not replaced).
    void stop() noexcept { stop_ = true; }
    // The lines of the dump written.
    std::uint64_t lines() const noexcept { return reader_->size(); }

private:
    SaveOutcome write(const std::function<void(std::uint64_t)>& progress);

    std::unique_ptr<dump::FileDump> reader_;
    std::string file_;
    std::atomic<bool> stop_{false};
    std::thread thread_;
};

}  // namespace app
