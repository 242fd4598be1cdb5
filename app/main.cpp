// Velmirak: start-up. The main window and the event loop; closing the window ends
// the program. The application title ("Velmirak" and the version) is the window's caption
// and the title of every message box. It is deliberately not made Qt's display name: the platform
// would append that to the caption of every other window (the open-file dialog's too).
//
//   velmirak [--help | --version | FILE]
//
// --help and --version print and end before anything of the window is made, so they need no
// display. FILE goes into the file-name box and is run at once, as Start would. A usage error
// needs no display either: Qt's own options are told apart before the application is made.
// The window's icon comes from the resources (velmirak.qrc), and on Linux the desktop file
// name ties the windows to the desktop entry io.github.velmirak.Velmirak.desktop.
#include "console.h"
#include "main_window.h"
#include "qt_text.h"
#include "settings.h"

#include "fileio/platform.h"

#include "velmirak/version.h"

#include <QApplication>
#include <QIcon>
#include <QLineEdit>
#include <QSize>
#include <QStringList>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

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
    "program's folder, or into the user's documents folder when the program is installed\n"
    "or its folder cannot be written; the check box's tooltip names the file.\n";

// A usage error: one line that names the problem, as facetdump's.
int usageError(const std::string& problem)
{
    app::attachParentConsole();
    std::fprintf(stderr, "velmirak: %s\nRun with --help for more information.\n", problem.c_str());
    return 2;
}

// Qt's own command-line options, which QApplication takes out of the list (QCoreApplication,
// QGuiApplication, QApplication and the X11 platform's, as Qt 6 documents them), each also
// with two dashes. value: the next argument is its value; equals: "-name=VALUE" is taken too.
struct QtOption {
    const char* name;
    bool value;
    bool equals;
};
constexpr QtOption qtOptions[] = {
    {"platform", true, false},      {"platformpluginpath", true, false}, {"platformtheme", true, false},
    {"plugin", true, false},        {"qmljsdebugger", true, true},       {"qwindowgeometry", true, false},
    {"qwindowicon", true, false},   {"qwindowtitle", true, false},       {"reverse", false, false},
    {"session", true, false},       {"style", true, true},               {"stylesheet", true, true},
    {"widgetcount", false, false},  {"testability", false, false},
    // X11
    {"display", true, false},       {"geometry", true, false},           {"title", true, false},
    {"icon", true, false},          {"name", true, false},               {"visual", true, false},
    {"nograb", false, false},       {"dograb", false, false},            {"sync", false, false},
};

// How many arguments a Qt option at arg takes (1 alone, 2 with its value); 0 when it is not Qt's.
int qtOptionLength(const QString& arg)
{
    const QString name = arg.mid(arg.startsWith(QLatin1String("--")) ? 2 : 1);
    for (const QtOption& o : qtOptions) {
        if (name == QLatin1String(o.name))
            return o.value ? 2 : 1;
        if (o.equals && name.startsWith(QLatin1String(o.name) + QLatin1Char('=')))
            return 1;
    }
    return 0;
}

// The command line past the program's name: the file it names (empty for none), or the
// problem of a usage error. Qt's own options and their values are passed over.
struct Arguments {
    QString file;
    std::string problem;
};

Arguments parseArguments(const QStringList& args)
{
    Arguments result;
    bool options = true;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& arg = args[i];
        if (options && arg == QLatin1String("--")) {
            options = false;
        } else if (options && arg.startsWith(QLatin1Char('-')) && arg != QLatin1String("-")) {
            const int length = qtOptionLength(arg);
            if (length == 0)
                return {{}, "unknown option " + app::toUtf8(app::shownName(arg))};
            if (length == 2 && ++i == args.size())
                return {{}, "option " + app::toUtf8(app::shownName(arg)) + " needs a value"};
        } else if (!result.file.isEmpty()) {
            return {{}, "one file at most"};
        } else {
            result.file = arg;
        }
    }
    return result;
}

}  // namespace

int main(int argc, char** argv)
{
    fileio::limitAllocatorPools();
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

    // Checked before the application is made, which needs a display. The names come as the
    // system gives them (on POSIX the bytes, whatever they are; on Windows the UTF-16 command
    // line), so any file's name opens that file; Qt's own options are passed over here and
    // taken by the application.
    QStringList args;
    const std::vector<std::string> utf8 = fileio::utf8Arguments(argc, argv);
    for (std::size_t i = 1; i < utf8.size(); ++i)
        args.append(app::fromUtf8(utf8[i]));
    const Arguments parsed = parseArguments(args);
    if (!parsed.problem.empty())
        return usageError(parsed.problem);
    const QString& file = parsed.file;

    QApplication application(argc, argv);
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addFile(QStringLiteral(":/velmirak/icons/velmirak-%1.png").arg(size), QSize(size, size));
    QApplication::setWindowIcon(icon);
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.velmirak.Velmirak"));
    // A portable copy (the zip's) keeps its settings beside itself, out of the registry.
    if (const QString folder = QCoreApplication::applicationDirPath(); app::settings::isPortable(folder))
        app::settings::usePortableFolder(folder);

    auto mainWindow = std::make_unique<app::MainWindow>();
    // Every window in the main window's face: the dialogs, the message boxes and the help
    // would otherwise take the platform's per-class faces (a serif one under wine).
    QApplication::setFont(mainWindow->font());
    mainWindow->show();
    if (!file.isEmpty()) {
        mainWindow->fileNameEdit->setText(file);
        // Once the event loop runs, so the window is on the screen while the file is read.
        QTimer::singleShot(0, mainWindow.get(), [window = mainWindow.get()] { window->start(); });
    }
    return QApplication::exec();
}
