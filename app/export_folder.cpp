#include "export_folder.h"

#include "qt_text.h"
#include "settings.h"

#include "fileio/io_error.h"
#include "idpairs/ids_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QToolTip>
#include <QWidget>

namespace app {

// The test that holds for permissions, read-only mounts and Windows' access lists alike:
// a new file can be made. The probe is removed.
bool canWriteIn(const QString& folder)
{
    QTemporaryFile probe(QDir(folder).filePath(QStringLiteral(".velmirak-XXXXXX")));
    return probe.open();
}

QStringList installPlaces()
{
#ifdef _WIN32
    QStringList places;
    for (const char* name : {"LOCALAPPDATA", "ProgramFiles", "ProgramFiles(x86)", "ProgramW6432"}) {
        QString place = qEnvironmentVariable(name);
        if (place.isEmpty())
            continue;
        if (QLatin1String(name) == QLatin1String("LOCALAPPDATA"))
            place = QDir(place).filePath(QStringLiteral("Programs"));
        places.append(place);
    }
    return places;
#else
    return {QStringLiteral("/usr/bin")};
#endif
}

bool isInstalledIn(const QString& programFolder, const QStringList& places)
{
    if (settings::isPortable(programFolder))
        return false;
#ifdef _WIN32
    constexpr Qt::CaseSensitivity names = Qt::CaseInsensitive;
#else
    constexpr Qt::CaseSensitivity names = Qt::CaseSensitive;
#endif
    const QString folder = QDir::cleanPath(QFileInfo(programFolder).absoluteFilePath());
    for (const QString& place : places) {
        const QString p = QDir::cleanPath(QFileInfo(place).absoluteFilePath());
        if (folder.compare(p, names) == 0 || folder.startsWith(p + QLatin1Char('/'), names))
            return true;
    }
    return false;
}

QString ExportFolder::idsPath() const
{
    QString folder = folder_;
    // A folder that is missing stays: the export then fails and says so.
    if (QFileInfo(folder).isDir() && (isInstalledIn(folder, installPlaces_) || !canWriteIn(folder))) {
        folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        if (folder.isEmpty())
            folder = QDir::homePath();
    }
    return QDir::toNativeSeparators(QDir(folder).absoluteFilePath(QString::fromLatin1(idpairs::idsFileName)));
}

QString ExportFolder::write(const idpairs::PairList& list) const
{
    const QString path = idsPath();
    try {
        // The documents folder may not have been made yet.
        const QString folder = QFileInfo(path).absolutePath();
        if (QDir(folder) != QDir(folder_))
            QDir().mkpath(folder);
        idpairs::writeIdsFile(toUtf8(QDir::fromNativeSeparators(path)), list);
        return path;
    } catch (const fileio::IoError& e) {
        // The path tells a failure of the export from one of the run.
        throw ExportError{errorText(e) + QLatin1Char('\n') + path};
    }
}

void showExported(QWidget* box, const QString& path)
{
    constexpr int shownFor = 6000;  // ms
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), QStringLiteral("Wrote ") + path, box, {},
                       shownFor);
}

}  // namespace app
