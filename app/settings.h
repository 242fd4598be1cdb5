// What the window remembers between starts: the folder last browsed, the names last read,
// the window's place and size, the export tick box, the map window's size, the folder last
// saved to. Kept through QSettings in the platform's normal place (the registry on Windows,
// a file under the user's configuration folder elsewhere), or in a file that tests name.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace app::settings {

// Keeps the settings in the INI file at path from now on; an empty path goes back to the
// platform's place.
void useFile(const QString& path);

// The names last read, the latest first; at most recentLimit of them.
inline constexpr int recentLimit = 10;
QStringList recentFiles();
void addRecentFile(const QString& name);

QString browseFolder();
void setBrowseFolder(const QString& folder);

QString saveFolder();
void setSaveFolder(const QString& folder);

QByteArray windowGeometry();
void setWindowGeometry(const QByteArray& geometry);

bool exportIds();
void setExportIds(bool on);

QSize mapSize();
void setMapSize(QSize size);

}  // namespace app::settings
