/*
 * Keeps the program's settings through QSettings, opening a new one for each read or write.
 * useFile() or usePortableFolder() therefore has to run before the first access, or earlier values
 * come from and go to another place. A key never written reads as an empty value of the type asked
 * for.
 */
#include "settings.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <memory>

namespace app::settings {

namespace {

QString& settingsFile()
{
    static QString path;
    return path;
}

std::unique_ptr<QSettings> open()
{
    // An empty path means the user's native settings, so useFile() with an empty string returns to
    // them.
    if (!settingsFile().isEmpty())
        return std::make_unique<QSettings>(settingsFile(), QSettings::IniFormat);
    return std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("velmirak"),
                                       QStringLiteral("velmirak"));
}

QVariant value(const char* key, const QVariant& fallback = {})
{
    return open()->value(QLatin1String(key), fallback);
}

// The temporary QSettings is destroyed at the end of the statement, which writes the change out.
void setValue(const char* key, const QVariant& v) { open()->setValue(QLatin1String(key), v); }

}  // namespace

void useFile(const QString& path) { settingsFile() = path; }

bool isPortable(const QString& programFolder)
{
    // isFile() is false for a missing marker and also for a folder of that name.
    return QFileInfo(QDir(programFolder).filePath(QLatin1String(portableMarker))).isFile();
}

void usePortableFolder(const QString& programFolder)
{
    useFile(QDir(programFolder).filePath(QStringLiteral("velmirak.ini")));
    // What Qt keeps for itself goes into INI files in this folder too: the settings made in the
    // default format, and (where the native format is a file, not the registry) the file
    // dialog's state, kept through QSettings(UserScope, "QtProject") in the native format.
    QSettings::setDefaultFormat(QSettings::IniFormat);
    for (const QSettings::Format format : {QSettings::IniFormat, QSettings::NativeFormat})
        QSettings::setPath(format, QSettings::UserScope, programFolder);
}

QStringList recentFiles()
{
    QStringList names = value("recentFiles").toStringList();
    // Cuts a stored list that is longer than the limit, for instance one edited by hand.
    if (names.size() > recentLimit)
        names.erase(names.begin() + recentLimit, names.end());
    return names;
}

void addRecentFile(const QString& name)
{
    QStringList names = recentFiles();
    // Removing the name first moves a known file to the front instead of listing it twice: adding
    // C to A, B, C gives C, A, B.
    names.removeAll(name);
    names.prepend(name);
    // recentFiles() returned at most recentLimit names, so the list is at most one too long here.
    if (names.size() > recentLimit)
        names.removeLast();
    setValue("recentFiles", names);
}

QString browseFolder() { return value("browseFolder").toString(); }
void setBrowseFolder(const QString& folder) { setValue("browseFolder", folder); }

QString saveFolder() { return value("saveFolder").toString(); }
void setSaveFolder(const QString& folder) { setValue("saveFolder", folder); }

QByteArray windowGeometry() { return value("window/geometry").toByteArray(); }
void setWindowGeometry(const QByteArray& geometry) { setValue("window/geometry", geometry); }

// With nothing stored this is an invalid QSize, which callers can test with isValid().
QSize mapSize() { return value("map/size").toSize(); }
void setMapSize(QSize size) { setValue("map/size", size); }

}  // namespace app::settings
