// What the window remembers between starts: the folder last browsed, the names last read,
// the window's place and size, the map window's size, the folder last saved to. The export
// tick box is not among them: a start does nothing its user did not ask for in it. Kept
// through QSettings in the platform's normal place (the registry on Windows, a file under the
// user's configuration folder elsewhere), in velmirak.ini beside a portable program, or in a
// file that tests name.
#pragma once

#include <QByteArray>
#include <QSize>
#include <QString>
#include <QStringList>

namespace app::settings {

// Keeps the settings in the INI file at path from now on; an empty path goes back to the
// platform's place.
void useFile(const QString& path);

// A program is portable when this file lies beside it (the zip carries it): its settings go
// into velmirak.ini beside it, and nothing into the registry.
inline constexpr char portableMarker[] = "portable.txt";
bool isPortable(const QString& programFolder);
// Keeps the program's settings under programFolder from now on: its own in velmirak.ini, and
// those Qt keeps for itself in INI files there too. Qt's file dialog would still keep its last
// folder and history under HKEY_CURRENT_USER\Software\QtProject (Qt writes that key in the
// registry's format whatever is set here), so on Windows the window shows the system's dialogs
// without one (file_dialogs.h).
void usePortableFolder(const QString& programFolder);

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

QSize mapSize();
void setMapSize(QSize size);

}  // namespace app::settings
