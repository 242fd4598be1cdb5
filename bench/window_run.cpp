// The window's run, offscreen, for bench/compare: opens the main window, puts FILE into
// the file-name box and presses Start. Prints the seconds from Start to the end of the
// run, then what a user would see: dump lines, where the progress bar started and ended,
// whether the dump shows its last line, and the memory the run added per dump line.
//
//   QT_QPA_PLATFORM=offscreen window_run FILE
#include "app/hlavni.h"

#include <QApplication>
#include <QLineEdit>
#include <QProgressBar>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <unistd.h>

namespace {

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
    QApplication application(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: window_run FILE\n");
        return 2;
    }
    TForm1 form;
    form.show();
    QApplication::processEvents();
    form.Cesta->setText(QString::fromLocal8Bit(argv[1]));

    int firstValue = -1;
    QObject::connect(form.ProgressBar, &QProgressBar::valueChanged, [&](int v) {
        if (firstValue < 0)
            firstValue = v;
    });
    const long long before = residentBytes();
    const auto start = std::chrono::steady_clock::now();
    form.TlGoClick();
    const auto end = std::chrono::steady_clock::now();
    QApplication::processEvents();
    const long long after = residentBytes();

    const std::uint64_t lines = form.Memo->lineCount();
    const bool atLastLine = lines == 0 || form.Memo->topLine() + form.Memo->linesPerPage() >= lines;
    std::printf("%.6f seconds; %llu dump lines; progress %d -> %d of %d; last line in sight: %s; "
                "%.1f bytes per dump line\n",
                std::chrono::duration<double>(end - start).count(), static_cast<unsigned long long>(lines),
                firstValue, form.ProgressBar->value(), form.ProgressBar->maximum(), atLastLine ? "yes" : "no",
                lines ? static_cast<double>(after - before) / static_cast<double>(lines) : 0.0);
    return 0;
}
