// The window's run for bench/compare: opens the main window, puts FILE into the file-name
// box, ticks the export into a temporary folder and clicks Start. Prints the seconds from
// the click to the end of the run with IDs.txt written (a run that fails ends where its
// error is shown), then what a user would see: dump lines, where the
// progress bar started and ended, whether the dump shows its last line, the memory the run
// added per dump line, how the run ended, the platform it ran on, and how long scrolling
// from the top to the last line and painting it took.
//
//   window_run FILE                            (on the display that is set)
//   QT_QPA_PLATFORM=offscreen window_run FILE
//
// With neither a display nor a platform set, it says so and runs offscreen.
#include "app/hlavni.h"
#include "app/message_boxes.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>
#include <QCheckBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <chrono>
#include <cstdio>
#include <fstream>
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

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_run FILE\n");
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
    TForm1 form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        std::fprintf(stderr, "window_run: the window was not shown on %s\n", qPrintable(QApplication::platformName()));
    QApplication::processEvents();
    form.Cesta->setText(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir exportDir;
    form.setExportFolder(exportDir.path());
    form.CheckBox1->setChecked(true);

    int firstValue = -1;
    QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, [&](int v) {
        if (firstValue < 0)
            firstValue = v;
    });
    const long long before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    QTest::mouseClick(form.TlGo, Qt::LeftButton);
    const auto end = boxes.text.isEmpty() ? std::chrono::steady_clock::now() : boxes.shownAt;
    QApplication::processEvents();
    const long long after = residentBytes();

    // Scrolling from the top to the last line, and painting it.
    form.Memo->setTopLine(0);
    form.Memo->repaint();
    const auto scrollStart = std::chrono::steady_clock::now();
    form.Memo->setTopLine(form.Memo->lineCount());
    form.Memo->repaint();
    const double scrollMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - scrollStart).count();

    const std::uint64_t lines = form.Memo->lineCount();
    const bool atLastLine = lines == 0 || form.Memo->topLine() + form.Memo->linesPerPage() >= lines;
    std::printf("%.6f seconds; %llu dump lines; progress %d -> %d of %d; last line in sight: %s; "
                "%.1f bytes per dump line; %s; on %s; scroll to the last line and paint %.2f ms\n",
                std::chrono::duration<double>(end - start).count(), static_cast<unsigned long long>(lines),
                firstValue, form.ProgressBar->value(), form.ProgressBar->maximum(), atLastLine ? "yes" : "no",
                lines ? static_cast<double>(after - before) / static_cast<double>(lines) : 0.0,
                boxes.text.isEmpty() ? "completed" : qPrintable("ended with: " + boxes.text),
                qPrintable(QApplication::platformName()), scrollMs);
    app::setMessageBoxes(nullptr);
    return 0;
}
