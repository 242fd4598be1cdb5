/*
 * Asks the user where to save, through the system's dialog or Qt's, and remembers the chosen
 * folder in the settings. Both ways start from the same folder and filters, and a cancelled dialog
 * returns an empty path and leaves the remembered folder as it was.
 */
#include "save_dialog.h"

#include "file_dialogs.h"
#include "settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace app {

namespace {

bool& native()
{
    static bool on = true;
    return on;
}

}  // namespace

bool nativeFileDialogs() { return native(); }
void setNativeFileDialogs(bool on) { native() = on; }

QString allFilesFilter()
{
#ifdef _WIN32
    return QStringLiteral("All files (*.*)");
#else
    return QStringLiteral("All files (*)");
#endif
}

QString lastSaveFolder() { return settings::saveFolder(); }

void setLastSaveFolder(const QString& folder) { settings::setSaveFolder(folder); }

QString askSavePath(QWidget* parent, const SaveQuestion& question)
{
    const QString folder = lastSaveFolder().isEmpty() ? question.firstFolder : lastSaveFolder();
    QString filters = question.filters;
    // Callers write the filter in one form; on Windows "All files (*)" becomes "All files (*.*)"
    // here, before either dialog gets it.
    filters.replace(QStringLiteral("All files (*)"), allFilesFilter());
    if (systemFileDialogs()) {
        const QString path = askSystemSavePath(
            parent, {question.title, filters.split(QStringLiteral(";;")), folder, question.suggestedName, question.suffix});
        if (!path.isEmpty())
            setLastSaveFolder(QFileInfo(path).absolutePath());
        return path;
    }
    // Joining folder and name makes the dialog open in that folder with the name already filled
    // in.
    QFileDialog dialog(parent, question.title, QDir(folder).filePath(question.suggestedName), filters);
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, !nativeFileDialogs());
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    // Lets the user name a file that does not exist yet.
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix gets the dialog's, before the dialog asks about replacing
    // a file of that name.
    dialog.setDefaultSuffix(question.suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().first();
    // absolutePath() is the folder without the file name: "/maps/a.txt" is kept as "/maps".
    setLastSaveFolder(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace app
