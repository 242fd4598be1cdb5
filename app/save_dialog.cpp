#include "save_dialog.h"

#include "settings.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace app {

QString lastSaveFolder() { return settings::saveFolder(); }

void setLastSaveFolder(const QString& folder) { settings::setSaveFolder(folder); }

QString askSavePath(QWidget* parent, const SaveQuestion& question)
{
    const QString folder = lastSaveFolder().isEmpty() ? question.firstFolder : lastSaveFolder();
    QFileDialog dialog(parent, question.title, QDir(folder).filePath(question.suggestedName), question.filters);
    dialog.setObjectName(QStringLiteral("saveDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    // A name typed without a suffix gets the dialog's, before the dialog asks about replacing
    // a file of that name.
    dialog.setDefaultSuffix(question.suffix);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    const QString path = dialog.selectedFiles().first();
    setLastSaveFolder(QFileInfo(path).absolutePath());
    return path;
}

}  // namespace app
