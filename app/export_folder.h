// Where the window's IDs.txt export goes: the folder it is meant for (the executable's
// unless set otherwise), or the user's documents folder when that folder is one an installer
// put the program into (user output does not belong among a program's files, and an
// uninstall would leave it behind) or cannot be written.
#pragma once

#include "idpairs/pair_list.h"

#include <QString>
#include <QStringList>

class QWidget;

#include <string>
#include <vector>

namespace app {

// An export that failed: the error's text and the file's path, as shown.
struct ExportError {
    QString message;
};

// A folder can be written when a new file can be made in it.
bool canWriteIn(const QString& folder);

// The places the installers put the program into: on Windows %LOCALAPPDATA%\Programs (the
// per-user installers' folders are in it) and the Program Files folders, elsewhere /usr/bin
// (the Debian package's).
QStringList installPlaces();

// Whether a program in programFolder was installed there: the folder is one of the places or
// lies inside one, and the program is not a portable copy.
bool isInstalledIn(const QString& programFolder, const QStringList& places);

class ExportFolder {
public:
    explicit ExportFolder(QString folder, QStringList installPlaces = app::installPlaces())
        : folder_(std::move(folder)), installPlaces_(std::move(installPlaces))
    {
    }

    const QString& folder() const noexcept { return folder_; }
    void setFolder(QString folder) { folder_ = std::move(folder); }

    // The file the next export writes, in the system's own separators.
    QString idsPath() const;
    // Writes the list into idsPath() and returns that path; raises ExportError, also when
    // that file is one of inputs (the files the run read), which it never replaces.
    QString write(const idpairs::PairList& list, const std::vector<std::string>& inputs = {}) const;

private:
    QString folder_;
    QStringList installPlaces_;
};

// Says, for a few seconds at the box and with nothing to dismiss, where an export went.
void showExported(QWidget* box, const QString& path);

}  // namespace app
