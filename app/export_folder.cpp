#include "export_folder.h"

#include "qt_text.h"

#include "fileio/io_error.h"
#include "idpairs/ids_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

namespace app {

// The test that holds for permissions, read-only mounts and Windows' access lists alike:
// a new file can be made. The probe is removed.
bool canWriteIn(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velmirak-XXXXXX")));
    return probe.open();
}

QString ExportFolder::idsPath() const
{
    QString folder = folder_;
    // A folder that is missing stays: the export then fails and says so.
    if (QFileInfo(folder).isDir() && !canWriteIn(folder)) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
    }
    return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QString::fromLatin1(idpairs::idsFileName)));
}

void ExportFolder::write(const idpairs::PairList& list) const
{
    const QString path = idsPath();
    try {
        // The documents folder may not have been made yet.
        const QString folder = QFileInfo(path).absolutePath();
        if (QDir(folder) != QDir(folder_))
            QDir().mkpath(folder);
        idpairs::writeIdsFile(toUtf8(QDir::fromNativeSeparators(path)), list);
    } catch (const fileio::IoError& e) {
        // The path tells a failure of the export from one of the run.
        throw ExportError{errorText(e) + QLatin1Char('\n') + path};
    }
}

}  // namespace app
