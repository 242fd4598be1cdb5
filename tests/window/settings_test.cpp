// Where the settings are kept: a program with the portable marker beside it keeps its own
// and Qt's (the file dialog's, but on Windows) in INI files in its folder.
#include "app/settings.h"

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

class SettingsTest : public QObject {
    Q_OBJECT

private slots:
    void markerMakesAProgramPortable()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        QVERIFY(!app::settings::isPortable(folder.path()));
        // A folder of the marker's name is no marker.
        const QString marker = folder.filePath(QLatin1String(app::settings::portableMarker));
        QVERIFY(QDir().mkdir(marker));
        QVERIFY(!app::settings::isPortable(folder.path()));
        QVERIFY(QDir().rmdir(marker));
        QFile file(marker);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        QVERIFY(app::settings::isPortable(folder.path()));
    }

    void portableSettingsStayInTheProgramsFolder()
    {
        QTemporaryDir folder;
        QVERIFY(folder.isValid());
        app::settings::usePortableFolder(folder.path());
        app::settings::addRecentFile(QStringLiteral("facet0_0_1.dat"));
        const QString qtFile = QSettings(QSettings::UserScope, QStringLiteral("QtProject")).fileName();
        app::settings::useFile(QString());
        QSettings::setDefaultFormat(QSettings::NativeFormat);

        const QSettings kept(folder.filePath(QStringLiteral("velmirak.ini")), QSettings::IniFormat);
        QCOMPARE(kept.value(QStringLiteral("recentFiles")).toStringList(), QStringList{QStringLiteral("facet0_0_1.dat")});
#ifndef _WIN32
        QCOMPARE(QDir::cleanPath(qtFile), QDir(folder.path()).filePath(QStringLiteral("QtProject.conf")));
#endif
    }
};

QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
