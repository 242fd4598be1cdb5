// The save-as dialog of the dump and the map, with one remembered folder for both, kept
// between starts.
#pragma once

#include <QString>

class QWidget;

namespace app {

struct SaveQuestion {
    QString title;          // "Save dump as"
    QString suggestedName;  // the name the box starts with
    QString filters;        // "Text files (*.txt);;All files (*)"
    QString suffix;         // added to a name typed without one: "txt"
    QString firstFolder;    // where the dialog opens before anything was saved
};

// Asks for the file to save to; empty when the user cancels. The dialog opens in the folder
// saved to last, else in the question's first folder.
QString askSavePath(QWidget* parent, const SaveQuestion& question);

// The folder saved to last (empty before the first save).
QString lastSaveFolder();
void setLastSaveFolder(const QString& folder);

}  // namespace app
