// The save-as dialog of the dump and the map, with one remembered folder for both, kept
// between starts.
#pragma once

#include <QString>

class QWidget;

namespace app {

struct SaveQuestion {
    QString title;          // "Save dump as"
    QString suggestedName;  // the name the box starts with
    QString filters;        // "Text files (*.txt);;All files (*)"; the last shown as allFilesFilter()
    QString suffix;         // added to a name typed without one: "txt"
    QString firstFolder;    // where the dialog opens before anything was saved
};

// Whether the file dialogs (browse and the saves) are the system's own, where the platform
// has them (Windows' common dialog, the one of the Linux desktop's platform theme), or Qt's
// widget dialog, which tests drive. The system's by default.
bool nativeFileDialogs();
void setNativeFileDialogs(bool on);

// The filter of every file, as the platform writes it: "All files (*.*)" on Windows,
// "All files (*)" elsewhere.
QString allFilesFilter();

// Asks for the file to save to; empty when the user cancels. The dialog opens in the folder
// saved to last, else in the question's first folder.
QString askSavePath(QWidget* parent, const SaveQuestion& question);

// The folder saved to last (empty before the first save).
QString lastSaveFolder();
void setLastSaveFolder(const QString& folder);

}  // namespace app
