// Velmirak: start-up. The main window and the event loop; closing the window ends
// the program. The application title ("Velmirak" and the version) is the window's caption
// and the title of every message box. It is deliberately not made Qt's display name: the platform
// would append that to the caption of every other window (the open-file dialog's too).
//
//   velmirak [--help | --version | FILE]
//
// --help and --version print and end before anything of the window is made, so they need no
// display. FILE goes into the file-name box and is run at once, as Start would.
#include "console.h"
#include "main_window.h"

#include "velmirak/version.h"

#include <QApplication>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>

namespace {

constexpr char usage[] =
    "Usage: velmirak [--help | --version | FILE]\n"
    "Shows the records of a UOKR facet data file (facet0_0_1.dat, or a member of a\n"
    "FacetX.uop package such as facet0.uop/facet0_0_1.dat) and the list of its unique\n"
    "2D / UOKR tile ID pairs, in a window.\n"
    "\n"
    "  FILE       put FILE into the file-name box and start reading it at once\n"
    "  --help     print this help and exit\n"
    "  --version  print the version and exit\n"
    "\n"
    "With \"Write 2D <-> UOKR IDs to file\" ticked, a completed run writes IDs.txt into the\n"
    "program's folder, or into the user's documents folder when the program's folder\n"
    "cannot be written; the check box's tooltip names the file.\n";

// A usage error: one line that names the problem, as facetdump's.
int usageError(const std::string& problem)
{
    app::attachParentConsole();
    std::fprintf(stderr, "velmirak: %s\nRun with --help for more information.\n", problem.c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            break;
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            app::attachParentConsole();
            std::fputs(usage, stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            app::attachParentConsole();
            std::fputs("velmirak " VELMIRAK_VERSION "\n", stdout);
            return std::fflush(stdout) == 0 ? 0 : 1;
        }
    }

    QApplication application(argc, argv);
    // Qt has taken its own options (-platform, -style, ...) out of the list.
    QStringList args = QApplication::arguments();
    args.removeFirst();
    QString file;
    bool options = true;
    for (const QString& arg : args) {
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            return usageError("unknown option " + arg.toStdString());
        } else if (!file.isEmpty()) {
            return usageError("one file at most");
        } else {
            file = arg;
        }
    }

    auto mainWindow = std::make_unique<app::MainWindow>();
    mainWindow->show();
    if (!file.isEmpty()) {
        mainWindow->fileNameEdit->setText(file);
        // Once the event loop runs, so the window is on the screen while the file is read.
        QTimer::singleShot(0, mainWindow.get(), [window = mainWindow.get()] { window->start(); });
    }
    return QApplication::exec();
}
