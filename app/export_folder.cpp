#include "export_folder.h"

#include "qt_text.h"
#include "settings.h"

#include "fileio/io_error.h"
#include "fileio/output_checks.h"
#include "fileio/platform.h"
#include "idpairs/ids_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>
#include <QToolTip>
#include <QWidget>

#include <filesystem>
#include <optional>
#include <system_error>

namespace app {

namespace {

// The system's own description of an error ("Read-only file system"), without the period
// and line break Windows ends it with; empty for no error.
QString systemWords(const std::error_code& ec)
{
    if (!ec)
        return {};
    std::string words = ec.message();
    while (!words.empty() && (words.back() == '\n' || words.back() == '\r' || words.back() == ' ' || words.back() == '.'))
        words.pop_back();
    return QString::fromLocal8Bit(words.data(), static_cast<qsizetype>(words.size()));
}

}  // namespace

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

QString ExportFolder::write(const idpairs::PairList& list, const std::vector<std::string>& inputs) const
{
    const QString path = idsPath();
    const std::string file = toUtf8(QDir::fromNativeSeparators(path));
    // The path tells a failure of the export from one of the run.
    if (const std::optional<std::string> problem = fileio::outputProblem({{"", file}}, inputs))
        throw ExportError{fromUtf8(*problem) + QLatin1Char('\n') + path};
    try {
        // The documents folder may not have been made yet; when it cannot be, the system's
        // words say why ("Read-only file system"), not the write into it that must fail.
        const QString folder = QFileInfo(path).absolutePath();
        if (QDir(folder) != QDir(folder_)) {
            std::error_code ec;
            std::filesystem::create_directories(fileio::nativePath(toUtf8(folder)), ec);
            if (ec)
                throw ExportError{QStringLiteral("cannot make the folder %1: %2\n%3")
                                      .arg(QDir::toNativeSeparators(folder), systemWords(ec), path)};
        }
        idpairs::writeIdsFile(file, list);
        return path;
    } catch (const fileio::IoError& e) {
        QString text = errorText(e);
        // "File access denied" stands for several causes (permissions, a read-only disk, a
        // folder of that name); the system's words tell which.
        if (const QString words = systemWords(e.osError());
            e.code() == fileio::io_code::AccessDenied && !words.isEmpty() && !text.contains(words))
            text += QStringLiteral(" (%1)").arg(words);
        throw ExportError{text + QLatin1Char('\n') + path};
    }
}

void showExported(QWidget* box, const QString& path)
{
    constexpr int shownFor = 6000;  // ms
    QToolTip::showText(box->mapToGlobal(QPoint(0, box->height())), QStringLiteral("Wrote ") + path, box, {},
                       shownFor);
}

}  // namespace app
