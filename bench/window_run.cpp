// The window's run for bench/compare: opens the main window, puts FILE into the file-name
// box, ticks the export into a temporary folder and clicks Start. Prints the seconds from
// the click to the end of the run with IDs.txt written (a run that fails ends where its
// error is shown), then what a user would see: dump lines, where the
// progress bar started and ended, whether the dump shows its last line, the memory the run
// added per dump line, how the run ended, the platform it ran on, and how long scrolling
// from the top to the last line and painting it took, and the size of the IDs.txt written;
// then the time to jump to the middle
// line and paint it, and to go to a land tile (Ctrl+G). FILE may be any name the window
// takes: PKG.uop/* reads every member of a package in one run.
//
//   window_run FILE                            (on the display that is set)
//   QT_QPA_PLATFORM=offscreen window_run FILE
//   window_run FILE --save-and-map
//   window_run FILE --again N
//   window_run FILE --map
//   window_run FILE --for SECONDS
//
// --save-and-map adds three lines: the time to save the dump against the time of
// `facetdump FILE > file` run right after it (and whether the two files are the same); the
// time of the first tooltip of the ID list after a second of idling (the window counts the
// dump's land tiles while idle) and of one after it; the time to open the map, to paint it at several zooms (the median of 9 paints
// each), and to answer a hover and a click. --again N runs it N times more in the same
// window, each timed: the run's own work, its dump's memory already the process's.
// --map opens the map after the run, paints it as --save-and-map does, and prints the
// process's peak resident memory before the map and after it (Linux).
//
// --for SECONDS closes the window SECONDS after the click, as a user would on an input that
// does not end (a pipe, /dev/zero: the window copies it into a temporary file as it reads
// it); it prints how the run ended and the process's peak resident memory.
//
// --key MS types a key into the file-name box MS milliseconds into the run and prints how
// long the box took to take it and to be painted (the window stays responsive during a run).
// --session SECONDS runs a user's session (the run, tooltips over 20 rows, one find, 20
// pages of scrolling, then idle to SECONDS after the click); --idle SECONDS only shows the
// window that long: bench/thread_count.sh counts the threads each makes.
//
// With neither a display nor a platform set, it says so and runs offscreen.
#include "app/find_bar.h"
#include "app/main_window.h"
#include "app/map_window.h"
#include "app/message_boxes.h"
#include "app/settings.h"

#include "facet/package.h"
#include "facet/resolve.h"
#include "fileio/platform.h"

#include <QApplication>
#include <QFile>
#include <QKeyEvent>
#include <QProcess>
#include <QScrollBar>
#include <QStatusBar>
#include <QLineEdit>
#include <QProgressBar>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

// Answers every message box at once, noting the time the first came up: a run that fails
// ends where its error is shown.
class NotingBoxes final : public app::MessageBoxes {
public:
    void showMessage(const QString& message) override { note(message); }
    void showError(const QString& message) override { note(message); }
    void showNotice(const QString& message) override { note(message); }

    std::chrono::steady_clock::time_point shownAt{};
    QString text;

private:
    void note(const QString& t)
    {
        if (text.isEmpty()) {
            shownAt = std::chrono::steady_clock::now();
            text = t;
        }
    }
};

// Resident memory in bytes, from /proc.
long long residentBytes()
{
    std::ifstream statm("/proc/self/statm");
    long long pages = 0, resident = 0;
    statm >> pages >> resident;
    return resident * ::sysconf(_SC_PAGESIZE);
}

// The peak resident memory in bytes (VmHWM), from /proc; 0 where there is none.
long long peakResidentBytes()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmHWM:", 0) == 0)
            return std::atoll(line.c_str() + 6) * 1024;
    return 0;
}

using Clock = std::chrono::steady_clock;

double msSince(Clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Clicks Start and waits for the run, which reads on a thread of its own, to end.
void runToEnd(app::MainWindow& form)
{
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    while (form.running())
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
}

// Types a key into the file-name box after delayMs of the run: prints the milliseconds until
// the box's text changed and until it was painted, and whether the run was still going then.
void keyDuringRun(app::MainWindow& form, int delayMs)
{
    struct Painted : QObject {
        Clock::time_point at{};
        bool armed = false;
        bool eventFilter(QObject*, QEvent* e) override
        {
            if (armed && e->type() == QEvent::Paint && at == Clock::time_point{})
                at = Clock::now();
            return false;
        }
    } painted;
    form.fileNameEdit->installEventFilter(&painted);
    Clock::time_point posted{}, changed{};
    bool runningAtKey = false, runningAtPaint = false;
    QObject::connect(form.fileNameEdit, &QLineEdit::textChanged, [&] {
        if (changed == Clock::time_point{}) {
            changed = Clock::now();
            painted.armed = true;
        }
    });
    QTimer::singleShot(delayMs, &form, [&] {
        runningAtKey = form.running();
        form.fileNameEdit->setFocus();
        form.fileNameEdit->end(false);
        posted = Clock::now();
        QCoreApplication::postEvent(form.fileNameEdit, new QKeyEvent(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
        QCoreApplication::postEvent(form.fileNameEdit, new QKeyEvent(QEvent::KeyRelease, Qt::Key_X, Qt::NoModifier, QStringLiteral("x")));
    });
    const auto start = Clock::now();
    QTest::mouseClick(form.startButton, Qt::LeftButton);
    while (form.running() || painted.at == Clock::time_point{}) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 50);
        if (painted.at != Clock::time_point{} && !runningAtPaint)
            runningAtPaint = form.running();
        if (!form.running() && msSince(start) > delayMs + 5000)
            break;
    }
    const auto ms = [&](Clock::time_point t) {
        return t == Clock::time_point{} ? -1.0 : std::chrono::duration<double, std::milli>(t - posted).count();
    };
    std::printf("key in the file-name box after %d ms of the run: text changed %.2f ms, painted %.2f ms after the key; "
                "run going at the key: %s, at the paint: %s; run %.3f seconds\n",
                delayMs, ms(changed), ms(painted.at), runningAtKey ? "yes" : "no", runningAtPaint ? "yes" : "no",
                msSince(start) / 1000);
}

// A user's session: the run, tooltips over 20 rows, one find, 20 pages of scrolling, then
// idle until seconds have gone by since the click.
void session(app::MainWindow& form, double seconds)
{
    const auto start = Clock::now();
    runToEnd(form);
    const double runMs = msSince(start);
    const int rows = std::min(20, form.pairModel().rowCount());
    for (int r = 0; r < rows; ++r) {
        (void)form.pairModel().data(form.pairModel().index(r, 0), Qt::ToolTipRole);
        QTest::qWait(100);
    }
    form.findPairInDump(0);
    (void)QTest::qWaitFor([&] { return !form.findBar->searching(); }, 20000);
    for (int page = 0; page < 20; ++page) {
        form.dumpView->setTopLine(form.dumpView->topLine() + static_cast<std::uint64_t>(form.dumpView->linesPerPage()));
        form.dumpView->repaint();
        QTest::qWait(50);
    }
    const double left = seconds * 1000 - msSince(start);
    if (left > 0)
        QTest::qWait(static_cast<int>(left));
    std::printf("session %.1f seconds: run %.1f ms, %d tooltips, one find, 20 pages\n", msSince(start) / 1000, runMs,
                rows);
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opens the map and paints it at several zooms (the median of 9 paints each), then a hover
// and a click.
void openMap(app::MainWindow& form)
{
    auto start = Clock::now();
    form.showMap();
    app::MapWindow& map = *form.mapWindow();
    app::MapView& view = *map.view();
    view.viewport()->repaint();
    const double openMs = msSince(start);
    (void)QTest::qWaitForWindowExposed(&map);
    std::printf("map open and first paint %.1f ms (%d x %d, overview %d x %d); paint", openMs,
                view.mapSize().width(), view.mapSize().height(), view.image().width(), view.image().height());
    for (const double zoom : {0.0, 1.0, 4.0, 16.0, 64.0}) {
        if (zoom == 0)
            view.fit();
        else
            view.setZoom(zoom);
        view.horizontalScrollBar()->setValue(view.horizontalScrollBar()->maximum() / 2);
        std::vector<double> paints;
        for (int i = 0; i < 9; ++i) {
            start = Clock::now();
            view.viewport()->repaint();
            paints.push_back(msSince(start));
        }
        std::nth_element(paints.begin(), paints.begin() + 4, paints.end());
        std::printf("%s %s %.2f ms", zoom == 0 ? "" : ",", zoom == 0 ? "fit" : qPrintable(QString::number(zoom * 100) + "%"),
                    paints[4]);
    }
    view.setZoom(4);
    const QPoint at(view.viewport()->width() / 2, view.viewport()->height() / 2);
    start = Clock::now();
    QTest::mouseMove(view.viewport(), at);
    const double hoverMs = msSince(start);
    start = Clock::now();
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, at);
    const double clickMs = msSince(start);
    std::printf("; hover %.2f ms (%s); click %.2f ms (dump line %llu)\n", hoverMs,
                qPrintable(map.statusBar()->currentMessage()), clickMs,
                static_cast<unsigned long long>(form.dumpView->cursorLine() + 1));
}


// The dump saved by the window against `facetdump FILE > file`, then the map.
void saveAndMap(app::MainWindow& form, const QString& file)
{
    QTemporaryDir dir;
    const QString saved = dir.filePath(QStringLiteral("saved.txt"));
    const QString printed = dir.filePath(QStringLiteral("printed.txt"));
    // The save runs as a job: timed from the call to its end.
    const auto save = [&form](const QString& path, bool& ok) {
        bool ended = false;
        ok = false;
        const auto start = Clock::now();
        if (form.saveDumpTo(path, [&](bool done) {
                ended = true;
                ok = done;
            }))
            (void)QTest::qWaitFor([&] { return ended; }, 600000);
        return msSince(start);
    };
    bool ok = false;
    bool nullOk = false;
    const double saveMs = save(saved, ok);
    // The same into /dev/null: the text alone, no file to write and make durable.
    const double nullMs = save(QStringLiteral("/dev/null"), nullOk);
    QProcess facetdump;
    facetdump.setStandardOutputFile(printed);
    auto start = Clock::now();
    facetdump.start(QStringLiteral(FACETDUMP_PATH), {file});
    facetdump.waitForFinished(-1);
    const double printMs = msSince(start);
    std::printf("save dump %.1f ms%s (into /dev/null %.1f ms%s); facetdump FILE > file %.1f ms; same bytes: %s\n",
                saveMs, ok ? "" : " (failed)", nullMs, nullOk ? "" : ", failed", printMs, readAll(saved) == readAll(printed) ? "yes" : "no");

    // A row's tooltip counts the dump's land tiles: the window counts them while it is
    // idle after the run, the rest when the first tooltip asks. A user reaches a row a
    // second after the run at the soonest: the window idles that long first.
    QTest::qWait(1000);
    start = Clock::now();
    const QString tip = form.pairModel().pairsBehind(0);
    const double firstTipMs = msSince(start);
    start = Clock::now();
    form.pairModel().pairsBehind(form.pairModel().rowCount() - 1);
    std::printf("first row's tooltip %.1f ms (%lld lines), the last row's then %.2f ms\n", firstTipMs,
                static_cast<long long>(tip.count(QLatin1Char('\n')) + 1), msSince(start));
    openMap(form);
}

}  // namespace

int main(int argc, char** argv)
{
    fileio::limitAllocatorPools();  // as the program's main does
    const bool saveMap = argc == 3 && std::strcmp(argv[2], "--save-and-map") == 0;
    const bool mapOnly = argc == 3 && std::strcmp(argv[2], "--map") == 0;
    const int again = argc == 4 && std::strcmp(argv[2], "--again") == 0 ? std::atoi(argv[3]) : 0;
    const double closeAfter = argc == 4 && std::strcmp(argv[2], "--for") == 0 ? std::atof(argv[3]) : 0;
    const int keyAfter = argc == 4 && std::strcmp(argv[2], "--key") == 0 ? std::atoi(argv[3]) : 0;
    const double sessionSeconds = argc == 4 && std::strcmp(argv[2], "--session") == 0 ? std::atof(argv[3]) : 0;
    const double idleSeconds = argc == 4 && std::strcmp(argv[2], "--idle") == 0 ? std::atof(argv[3]) : 0;
    if (argc != 2 && !saveMap && !mapOnly && again <= 0 && closeAfter <= 0 && keyAfter <= 0 && sessionSeconds <= 0 &&
        idleSeconds <= 0) {
        std::fprintf(stderr, "usage: window_run FILE [--save-and-map | --map | --again N | --for SECONDS | --key MS | "
                             "--session SECONDS | --idle SECONDS]\n");
        return 2;
    }
#if !defined(_WIN32) && !defined(__APPLE__)
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "window_run: no display is set (DISPLAY, WAYLAND_DISPLAY) and no QT_QPA_PLATFORM: "
                             "running offscreen\n");
        qputenv("QT_QPA_PLATFORM", "offscreen");
    }
#endif
    QApplication application(argc, argv);
    NotingBoxes boxes;
    app::setMessageBoxes(&boxes);
    // A start of its own: nothing of the user's settings read or changed.
    QTemporaryDir settingsDir;
    app::settings::useFile(settingsDir.filePath(QStringLiteral("velmirak.ini")));
    app::MainWindow form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "window_run: the window was not shown on %s\n", qPrintable(QApplication::platformName()));
    QApplication::processEvents();
    form.fileNameEdit->setText(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir exportDir;
    form.setExportFolder(exportDir.path());
    form.exportIdsCheck->setChecked(true);

    int firstValue = -1;
    QObject::connect(form.progressBar, &QProgressBar::valueChanged, [&](int v) {
        if (firstValue < 0)
            firstValue = v;
    });
    if (keyAfter > 0) {
        keyDuringRun(form, keyAfter);
        app::setMessageBoxes(nullptr);
        return 0;
    }
    if (sessionSeconds > 0 || idleSeconds > 0) {
        if (sessionSeconds > 0)
            session(form, sessionSeconds);
        else
            QTest::qWait(static_cast<int>(idleSeconds * 1000));
        app::setMessageBoxes(nullptr);
        return 0;
    }
    if (closeAfter > 0) {
        const long long startPeak = peakResidentBytes();
        QTimer::singleShot(static_cast<int>(closeAfter * 1000), &form, [&form] { form.close(); });
        const auto clicked = Clock::now();
        runToEnd(form);
        std::printf("%.3f seconds; %s; window %s; peak resident %.1f MB (%.1f MB before the click)\n",
                    msSince(clicked) / 1000, boxes.text.isEmpty() ? "no message" : qPrintable("ended with: " + boxes.text),
                    form.isVisible() ? "open" : "closed", static_cast<double>(peakResidentBytes()) / 1e6,
                    static_cast<double>(startPeak) / 1e6);
        app::setMessageBoxes(nullptr);
        return 0;
    }
    const long long before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    runToEnd(form);
    const auto end = boxes.text.isEmpty() ? std::chrono::steady_clock::now() : boxes.shownAt;
    QApplication::processEvents();
    const long long after = residentBytes();

    // Scrolling from the top to the last line, and painting it.
    form.dumpView->setTopLine(0);
    form.dumpView->repaint();
    const auto scrollStart = std::chrono::steady_clock::now();
    form.dumpView->setTopLine(form.dumpView->lineCount());
    form.dumpView->repaint();
    const double scrollMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scrollStart).count();

    const std::uint64_t lines = form.dumpView->lineCount();
    const bool atLastLine = lines == 0 || form.dumpView->topLine() + form.dumpView->linesPerPage() >= lines;
    std::printf("%.6f seconds; %llu dump lines; progress %d -> %d of %d; last line in sight: %s; "
                "%.1f bytes per dump line; %s; on %s; scroll to the last line and paint %.2f ms; %s\n",
                std::chrono::duration<double>(end - start).count(), static_cast<unsigned long long>(lines),
                firstValue, form.progressBar->value(), form.progressBar->maximum(), atLastLine ? "yes" : "no",
                lines ? static_cast<double>(after - before) / static_cast<double>(lines) : 0.0,
                boxes.text.isEmpty() ? "completed" : qPrintable("ended with: " + boxes.text),
                qPrintable(QApplication::platformName()), scrollMs,
                qPrintable(QFile::exists(exportDir.filePath(QStringLiteral("IDs.txt")))
                               ? QStringLiteral("IDs.txt %1 bytes").arg(QFile(exportDir.filePath(QStringLiteral("IDs.txt"))).size())
                               : QStringLiteral("no IDs.txt")));
    // Jumping to the middle line and painting it (in a package: a member not read since the
    // run), then Ctrl+G to a land tile two thirds into the file (into each member).
    double jumpMs = 0, goToMs = 0;
    QString goTo;
    if (lines > 0 && boxes.text.isEmpty()) {
        auto jumpStart = Clock::now();
        form.dumpView->showFound(lines / 2);
        form.dumpView->repaint();
        jumpMs = msSince(jumpStart);
        const std::uint64_t tiles = form.landTilesTotal->text().section(QLatin1Char(':'), 1).trimmed().toULongLong();
        const std::uint64_t k = tiles / std::max<std::size_t>(1, form.dump().headings().size()) * 2 / 3;
        goTo = QStringLiteral("%1, %2").arg(k / 64).arg(k % 64);
        jumpStart = Clock::now();
        form.goToBlock(goTo);
        form.dumpView->repaint();
        goToMs = msSince(jumpStart);
    }
    std::printf("jump to the middle line %.2f ms; go to block %s %.2f ms%s", jumpMs, qPrintable(goTo), goToMs,
                boxes.text.isEmpty() ? "" : qPrintable(" (" + boxes.text + ")"));
    // In a package: the middle of the zlib member nearest the middle, which is not cached.
    const std::string name = form.fileNameEdit->text().toStdString();
    if (const std::optional<std::string> package = facet::allMembersPackage(name); package && boxes.text.isEmpty()) {
        const std::vector<facet::PackageMember> members = facet::readPackageMembers(*package);
        const auto& headings = form.dump().headings();
        for (std::size_t d = 0; d < members.size() && headings.size() == members.size(); ++d) {
            const std::size_t i = members.size() / 2 + (d % 2 ? d / 2 + 1 : 0) - (d % 2 ? 0 : d / 2);
            if (i >= members.size() || members[i].method != static_cast<std::uint16_t>(facet::PackageMethod::Zlib))
                continue;
            const std::uint64_t memberEnd = i + 1 < headings.size() ? headings[i + 1].line : lines;
            const auto jumpStart = Clock::now();
            form.dumpView->showFound((headings[i].line + memberEnd) / 2);
            form.dumpView->repaint();
            std::printf("; jump into zlib member %zu of %zu, not cached %.2f ms", i + 1, members.size(), msSince(jumpStart));
            break;
        }
    }
    std::printf("\n");
    if (saveMap)
        saveAndMap(form, form.fileNameEdit->text());
    if (mapOnly) {
        const long long peakBefore = peakResidentBytes();
        openMap(form);
        std::printf("peak resident %.1f MB before the map, %.1f MB with it; resident now %.1f MB\n",
                    static_cast<double>(peakBefore) / 1e6, static_cast<double>(peakResidentBytes()) / 1e6,
                    static_cast<double>(residentBytes()) / 1e6);
    }
    // The same run again in the same window, whose dump keeps its memory for the next run:
    // the run's own work, without the system's cost of fresh memory.
    for (int i = 0; i < again; ++i) {
        const auto started = Clock::now();
        runToEnd(form);
        std::printf("again: %.6f seconds\n", msSince(started) / 1000);
    }
    app::setMessageBoxes(nullptr);
    return 0;
}
