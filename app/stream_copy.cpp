/*
 * Drains an input of unknown length into a temporary file in pieces of at most 1 MiB. Each round
 * of the loop may report progress and ask for a stop, measures the disk again when due, works out
 * how many bytes may still come, then reads and writes. The input's end, a bound or a stop leaves
 * the loop. Until auto-remove is switched off at the very end, out owns the file, so an exception
 * deletes it.
 */
#include "stream_copy.h"

#include "qt_text.h"

#include "fileio/stream_input.h"

#include <QDir>
#include <QElapsedTimer>
#include <QStorageInfo>
#include <QTemporaryFile>

#include <algorithm>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <vector>

namespace app {

// The twentieth takes over above 20 GiB: a 10 GiB disk keeps 1 GiB, a 100 GiB disk 5 GiB.
std::uint64_t spaceKept(std::uint64_t diskSize) { return std::max<std::uint64_t>(std::uint64_t{1} << 30, diskSize / 20); }

namespace {

// "16.0 GiB", "97.7 KiB", "512 bytes".
QString sizeText(std::uint64_t bytes)
{
    constexpr const char* units[] = {"KiB", "MiB", "GiB", "TiB"};
    if (bytes < 1024)
        return QStringLiteral("%1 bytes").arg(bytes);
    double size = static_cast<double>(bytes) / 1024;
    std::size_t unit = 0;
    // Stops at the last unit, so larger sizes only grow the number. 100000 bytes are 97.66 after
    // the first division and print as "97.7 KiB".
    while (size >= 1024 && unit + 1 < std::size(units)) {
        size /= 1024;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(size, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

}  // namespace

StreamCopy copyStream(const std::string& name, std::uint64_t limit, const std::function<void(std::uint64_t)>& progress,
                      const std::function<bool()>& stopRequested)
{
    fileio::StreamInput in(name);
    auto out = std::make_unique<QTemporaryFile>(QDir(QDir::tempPath()).filePath(QStringLiteral("velmirak-XXXXXX.dat")));
    if (!out->open())
        throw std::runtime_error(toUtf8(QStringLiteral("cannot make a temporary file in %1 to copy %2 into: %3")
                                            .arg(QDir::toNativeSeparators(QDir::tempPath()), shownName(name),
                                                 out->errorString())));
    StreamCopy copy;
    copy.path = out->fileName();
    // The disk's room, asked again every so often: other programs write too.
    constexpr std::uint64_t roomCheck = std::uint64_t{64} << 20;
    std::uint64_t room = 0;
    std::uint64_t roomAt = 0;
    // room holds from the moment copy.size was roomAt, so roomAt + room is the size the copy may
    // reach. QStorageInfo gives -1 for an unknown size; without the clamp to 0 the cast would make
    // that a huge number.
    const auto askRoom = [&] {
        const QStorageInfo disk(QDir::tempPath());
        const auto available = static_cast<std::uint64_t>(std::max<qint64>(0, disk.bytesAvailable()));
        const std::uint64_t kept = spaceKept(static_cast<std::uint64_t>(std::max<qint64>(0, disk.bytesTotal())));
        room = available > kept ? available - kept : 0;
        roomAt = copy.size;
    };
    askRoom();

    std::vector<std::uint8_t> piece(std::size_t{1} << 20);
    QElapsedTimer clock;
    clock.start();
    qint64 shown = -1;
    for (;;) {
        if (clock.elapsed() - shown >= 16) {
            shown = clock.elapsed();
            progress(copy.size);
            if (stopRequested()) {
                copy.end = CopyEnd::Stopped;
                break;
            }
        }
        if (copy.size - roomAt >= roomCheck)
            askRoom();
        // The sizes are unsigned, so each difference is taken only when it is positive. With 0.5
        // MiB left under limit, the next read asks for half a piece.
        const std::uint64_t roomLeft = roomAt + room > copy.size ? roomAt + room - copy.size : 0;
        const std::uint64_t left = std::min(limit > copy.size ? limit - copy.size : 0, roomLeft);
        if (left == 0) {
            copy.end = CopyEnd::Bounded;
            // The limit is named first when both bounds are met. An input exactly limit bytes long
            // also ends here, before a read could see its end.
            copy.bound = copy.size >= limit
                             ? QStringLiteral("the window copies at most %1 of a pipe or a device").arg(sizeText(limit))
                             : QStringLiteral("the copy leaves %1 free on the disk of %2")
                                   .arg(sizeText(spaceKept(static_cast<std::uint64_t>(
                                            std::max<qint64>(0, QStorageInfo(QDir::tempPath()).bytesTotal())))),
                                        QDir::toNativeSeparators(QDir::tempPath()));
            break;
        }
        // No value means nothing has come yet, 0 means the input ended. left is above 0 here, so 0
        // is never an answer to an empty request.
        const std::optional<std::size_t> got =
            in.read(std::span(piece.data(), static_cast<std::size_t>(std::min<std::uint64_t>(piece.size(), left))), 16);
        if (!got) {
            // Makes the next round report and ask for a stop once the clock has reached 15 ms,
            // however recent the last report.
            shown = -1;  // waiting: the window handles its input now
            continue;
        }
        if (*got == 0)
            break;
        if (out->write(reinterpret_cast<const char*>(piece.data()), static_cast<qint64>(*got)) !=
            static_cast<qint64>(*got))
            throw std::runtime_error(toUtf8(QStringLiteral("cannot copy %1 into %2: %3")
                                                .arg(shownName(name), QDir::toNativeSeparators(copy.path),
                                                     out->errorString())));
        copy.size += *got;
    }
    if (copy.end == CopyEnd::Stopped) {
        copy.path.clear();
        return copy;  // the temporary file goes with out
    }
    if (!out->flush())
        throw std::runtime_error(toUtf8(QStringLiteral("cannot copy %1 into %2: %3")
                                            .arg(shownName(name), QDir::toNativeSeparators(copy.path),
                                                 out->errorString())));
    // Only after a successful flush: from here the file outlives out, and deleting it falls to
    // whoever holds copy.path.
    out->setAutoRemove(false);
    return copy;
}

}  // namespace app
