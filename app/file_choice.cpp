// How the main window is given a file's name: the browse dialog (which opens in the folder
// last used), a package's member chooser, a file dropped onto the window.
#include "main_window.h"

#include "file_dialogs.h"
#include "message_boxes.h"
#include "package_dialog.h"
#include "qt_text.h"
#include "settings.h"

#include "facet/package.h"
#include "facet/resolve.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QStandardPaths>
#include <QTimer>

#include <optional>

namespace app {

QString MainWindow::chooseMember(const QString& package, const facet::Input& input)
{
    QString member;
    try {
        member = choosePackageMember(this, package, input.packageOrThrow().members());
    } catch (const std::exception& e) {
        messageBoxes().showError(errorText(e));
        return {};
    }
    if (member.isEmpty())
        return {};
    return fromUtf8(facet::memberPath(toUtf8(package), toUtf8(member)));
}

void MainWindow::browse()
{
    QString picked;
    if (!openDialog) {
        // The system's dialog, shown directly (file_dialogs.h).
        picked = askSystemOpenPath(this, {browseTitle(), browseFilters(), browseStartFolder(), {}, {}});
    } else {
        openDialog->setDirectory(browseStartFolder());
        // Nothing chosen last time stays chosen: the dialog opens with a name typed, not an old pick.
        for (const char* name : {"listView", "treeView"})
            if (auto* view = openDialog->findChild<QAbstractItemView*>(QLatin1String(name)))
                view->clearSelection();
        if (openDialog->exec() == QDialog::Accepted && !openDialog->selectedFiles().isEmpty())
            picked = openDialog->selectedFiles().first();
    }
    if (picked.isEmpty())
        return;
    const QString chosen = QFileInfo(picked).absoluteFilePath();
    settings::setBrowseFolder(QFileInfo(chosen).absolutePath());
    // A package: the user picks one of its members, whose name PKG.uop/NAME goes into the box.
    if (const facet::Input input = facet::resolveInput(toUtf8(chosen)); input.kind == facet::InputKind::Package) {
        if (const QString member = chooseMember(chosen, input); !member.isEmpty())
            fileNameEdit->setText(QDir::toNativeSeparators(member));
        return;
    }
    fileNameEdit->setText(QDir::toNativeSeparators(chosen));
}

namespace {

// The local file a drag brings, if any.
QString droppedFile(const QMimeData& data)
{
    const QList<QUrl> urls = data.urls();
    return !urls.isEmpty() && urls.first().isLocalFile() ? urls.first().toLocalFile() : QString();
}

}  // namespace

void MainWindow::dragEnterEvent(QDragEnterEvent* event)
{
    if (!run_ && !droppedFile(*event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void MainWindow::dropEvent(QDropEvent* event)
{
    const QString file = droppedFile(*event->mimeData());
    if (run_ || file.isEmpty())
        return;
    fileNameEdit->setText(QDir::toNativeSeparators(file));
    event->acceptProposedAction();
    // Read once the drop is over: the program the file came from waits for its end.
    QTimer::singleShot(0, this, [this] { guarded([this] { start(); }); });
}

QString MainWindow::browseStartFolder() const
{
    const QString last = settings::browseFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    // The folder of the name in the box (a member's package's), where it exists and is not
    // the program's own folder that the user may not write.
    std::string name = toUtf8(fileNameEdit->text());
    if (const std::optional<facet::MemberPath> member = facet::splitMemberPath(name))
        name = member->package;
    const QFileInfo named(fromUtf8(name));
    if (!name.empty() && named.exists()) {
        const QString folder = named.absolutePath();
        if (QDir(folder) != QDir(QCoreApplication::applicationDirPath()) || canWriteIn(folder))
            return folder;
    }
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    return QFileInfo(documents).isDir() ? documents : QDir::homePath();
}

}  // namespace app
