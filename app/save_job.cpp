/*
 * Writes a dump's text to a file on a worker thread and reports back to the thread this object
 * lives on. begin() starts write(), which turns whatever is thrown into a SaveOutcome, so no
 * failure of the writing leaves the thread as an exception. The atomic stop_ is how the owner's
 * thread reaches the worker.
 */
#include "save_job.h"

#include "fault_points.h"

#include "dump/text.h"
#include "fileio/io_error.h"
#include "fileio/safe_writer.h"

#include <QMetaObject>

#include <chrono>
#include <new>

namespace app {

SaveJob::~SaveJob()
{
    // The flag goes first so the join is short. Joining here, before the members and the QObject
    // base are destroyed, keeps the worker from using them afterwards.
    stop_ = true;
    if (thread_.joinable())
        thread_.join();
}

void SaveJob::begin(std::function<void(std::uint64_t)> progress, std::function<void(const SaveOutcome&)> ended)
{
    thread_ = std::thread([this, progress = std::move(progress), ended = std::move(ended)] {
        // Queued calls are dropped when the save is gone by then.
        const auto shown = [this, progress](std::uint64_t lines) {
            QMetaObject::invokeMethod(this, [progress, lines] { progress(lines); }, Qt::QueuedConnection);
        };
        SaveOutcome outcome = write(shown);
        QMetaObject::invokeMethod(this, [ended, outcome] { ended(outcome); }, Qt::QueuedConnection);
    });
}

SaveOutcome SaveJob::write(const std::function<void(std::uint64_t)>& progress)
{
    using Clock = std::chrono::steady_clock;
    Clock::time_point last{};
    bool sinkFailed = false;
    const auto afterPiece = [&](std::uint64_t linesDone) {
        faultPoint(FaultPoint::Save);
        // About every frame, and after the last piece; a stop asked for until then still
        // keeps the earlier file.
        const Clock::time_point now = Clock::now();
        // The size test makes sure the last piece is reported even when less than 16 ms have
        // passed.
        if (linesDone >= reader_->size() || now - last >= std::chrono::milliseconds(16)) {
            last = now;
            progress(linesDone);
        }
        // Throwing makes replaceFileWith() leave before its end, so the new text does not take the
        // file's place.
        if (stop_)
            throw fileio::Cancelled{};
    };
    try {
        fileio::replaceFileWith(file_, [&](const fileio::ByteSink& sink) {
            const auto out = [&](std::string_view bytes) {
                try {
                    sink(bytes);
                } catch (...) {
                    // Reading and writing can both throw IoError from writeText(); this flag is
                    // what tells them apart below.
                    sinkFailed = true;
                    throw;
                }
            };
            try {
                dump::writeText(*reader_, out, afterPiece);
            } catch (const fileio::IoError&) {
                if (sinkFailed)
                    throw;
                // Wrapped so that a reading failure misses the catch-all for write failures;
                // cause() later gives back the original error.
                throw fileio::ReadFailed(std::current_exception());
            }
        });
        return {};
    } catch (const fileio::Cancelled&) {
        return {SaveOutcome::Kind::Cancelled, {}};
    } catch (const fileio::ReadFailed& e) {
        return {SaveOutcome::Kind::ReadFailed, e.cause()};
    } catch (const dump::SourceChanged&) {
        return {SaveOutcome::Kind::SourceChanged, std::current_exception()};
    } catch (const std::bad_alloc&) {
        return {SaveOutcome::Kind::OutOfMemory, std::current_exception()};
    } catch (...) {
        return {SaveOutcome::Kind::WriteFailed, std::current_exception()};
    }
}

}  // namespace app
