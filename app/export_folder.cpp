#include "export_folder.h"

#include "qt_text.h"

#include "fileio/io_error.h"
#include "fileio/output_checks.h"
#include "fileio/platform.h"
#include "idpairs/ids_file.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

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

void ExportFolder::write(const idpairs::PairList& list, const std::vector<std::string>& inputs) const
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

}  // namespace app
