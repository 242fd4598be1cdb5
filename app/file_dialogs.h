// The file dialogs the system shows itself, without a QFileDialog: browse and the saves go
// through them where the platform has them and native dialogs are on (Windows' common item
// dialog), and through Qt's QFileDialog elsewhere (the Linux desktop's dialog through its
// platform theme, or Qt's widget dialog, which tests drive). Qt's dialog keeps its last folder
// and history under its own settings key when it is destroyed, in the registry on Windows;
// the system's dialog shown directly leaves the program's settings as the program keeps them.
// A file per platform: file_dialogs_windows.cpp, file_dialogs_qt.cpp.
#pragma once

#include <QString>
#include <QStringList>

class QWidget;

namespace app {

struct FileQuestion {
    QString title;
    QStringList filters;  // as QFileDialog's name filters, "Text files (*.txt)"; the first one chosen
    QString folder;       // where the dialog opens; empty: where the system chooses
    QString fileName;     // the name the box starts with
    QString suffix;       // added to a name typed without one: "txt" (saves)
};

// The browse dialog's title and filters, the same in Qt's dialog and the system's.
QString browseTitle();
QStringList browseFilters();

// Whether browse and the saves show the system's dialog below rather than a QFileDialog:
// on Windows while nativeFileDialogs() is on, nowhere else.
bool systemFileDialogs();

// The system's dialogs, asked only while systemFileDialogs(): the path chosen, with '/'
// separators as Qt writes paths, or empty when the user cancels. Throws std::runtime_error
// naming what failed when the dialog cannot be shown. The open dialog takes a name whose file
// does not exist, in an existing folder; the save dialog adds the suffix to a name typed
// without one and asks before a file of that name is replaced.
QString askSystemOpenPath(QWidget* parent, const FileQuestion& question);
QString askSystemSavePath(QWidget* parent, const FileQuestion& question);

}  // namespace app
