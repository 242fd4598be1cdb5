// Where the window's IDs.txt export goes: the folder it is meant for (the executable's
// unless set otherwise), or the user's documents folder when that one cannot be written (a
// program installed into a folder the user may not write).
#pragma once

#include "idpairs/pair_list.h"

#include <QString>

#include <string>
#include <vector>

namespace app {

// An export that failed: the error's text and the file's path, as shown.
struct ExportError {
    QString message;
};

// A folder can be written when a new file can be made in it.
bool canWriteIn(const QString& folder);

class ExportFolder {
public:
    explicit ExportFolder(QString folder) : folder_(std::move(folder)) {}

    const QString& folder() const noexcept { return folder_; }
    void setFolder(QString folder) { folder_ = std::move(folder); }

    // The file the next export writes, in the system's own separators.
    QString idsPath() const;
    // Writes the list into idsPath(); raises ExportError, also when that file is one of
    // inputs (the files the run read), which it never replaces.
    void write(const idpairs::PairList& list, const std::vector<std::string>& inputs) const;

private:
    QString folder_;
};

}  // namespace app
