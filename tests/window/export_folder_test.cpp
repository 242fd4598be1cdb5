// Where the window's export goes: IDs.txt in the program's folder while that folder can be
// written and is not one an installer put the program into, in the user's documents folder
// otherwise; the check box's tooltip names the file the next export writes, a tooltip says
// for a moment where a run's export went, and a failed export's message names it after the
// error.
//
// A folder made read-only binds no root: run as root, the test gives root up first.
#include "app/main_window.h"
#include "form_fixture.h"

#include "app/export_folder.h"
#include "app/settings.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QLabel>

#include <cstdio>

#ifndef _WIN32
#include <grp.h>
#ifdef __linux__
#include <sys/prctl.h>
#endif
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Takes write permission away from folder; false where that does not stop new files in it
// (Windows, where a folder's read-only attribute does not).
bool makeReadOnly(const QString& folder)
{
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner | QFile::ReadGroup | QFile::ExeGroup |
                                      QFile::ReadOther | QFile::ExeOther);
    QFile probe(QDir(folder).filePath(QStringLiteral("probe")));
    if (!probe.open(QIODevice::WriteOnly))
        return true;
    probe.close();
    probe.remove();
    return false;
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

}  // namespace

class ExportFolderTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sample_ = oneBlockSample();
        QVERIFY(!sample_.isEmpty());
        documents_ = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
        QVERIFY(!documents_.isEmpty());
    }

    void writableFolderKeepsTheExportThere()
    {
        app::MainWindow& f = *form_;
        const QString ids = native(QDir(program_).filePath(QStringLiteral("IDs.txt")));
        QCOMPARE(f.idsPath(), ids);
        QVERIFY(f.exportIdsCheck->toolTip().endsWith(ids));
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(sample_);
        // The tooltip as it is shown: the wait for the run's end goes on handling events,
        // which may hide it again (under wine).
        QString tip;
        struct TipShown : QObject {
            QString& text;
            explicit TipShown(QString& t) : text(t) { qApp->installEventFilter(this); }
            ~TipShown() override { qApp->removeEventFilter(this); }
            bool eventFilter(QObject* o, QEvent* e) override
            {
                if (e->type() == QEvent::Show && o->objectName() == QLatin1String("qtooltip_label"))
                    text = static_cast<QLabel*>(o)->text();
                return false;
            }
        } tipShown(tip);
        startRun(f);
        QCOMPARE(boxes_.errors, QStringList{});
        QVERIFY(QFile::exists(ids));
        QCOMPARE(tip, QStringLiteral("Wrote ") + ids);
    }

    // An installed program (its folder one of the installers' places, or in one) exports
    // into the documents folder even where its own folder can be written; a portable copy
    // (the marker beside it) and a program elsewhere export beside themselves.
    void installedProgramExportsIntoTheDocumentsFolder_data()
    {
        QTest::addColumn<QString>("program");  // below the test's folder
        QTest::addColumn<bool>("portable");
        QTest::addColumn<bool>("intoDocuments");
        QTest::newRow("the place itself") << "Programs" << false << true;
        QTest::newRow("a folder in the place") << "Programs/Velmirak" << false << true;
        QTest::newRow("a portable copy in the place") << "Programs/Velmirak" << true << false;
        QTest::newRow("a folder named like the place") << "Programs2/Velmirak" << false << false;
        QTest::newRow("an unpacked zip elsewhere") << "Downloads/velmirak" << true << false;
        QTest::newRow("a build folder") << "build/app" << false << false;
    }
    void installedProgramExportsIntoTheDocumentsFolder()
    {
        QFETCH(QString, program);
        QFETCH(bool, portable);
        QFETCH(bool, intoDocuments);
        const QString folder = dir_.filePath(program);
        QVERIFY(QDir().mkpath(folder));
        if (portable) {
            QFile marker(QDir(folder).filePath(QLatin1String(app::settings::portableMarker)));
            QVERIFY(marker.open(QIODevice::WriteOnly));
        }
        const app::ExportFolder exportFolder(folder, {dir_.filePath(QStringLiteral("Programs"))});
        const QString ids = native(QDir(intoDocuments ? documents_ : folder).filePath(QStringLiteral("IDs.txt")));
        QCOMPARE(exportFolder.idsPath(), ids);
        QFile::remove(ids);
        QCOMPARE(exportFolder.write({}), ids);
        QVERIFY(QFile::exists(ids));
        QCOMPARE(QFile::exists(QDir(folder).filePath(QStringLiteral("IDs.txt"))), !intoDocuments);
    }

    void readOnlyFolderExportsIntoTheDocumentsFolder()
    {
        app::MainWindow& f = *form_;
        if (!makeReadOnly(program_))
            QSKIP("a read-only folder can still be written here");
        f.setExportFolder(program_);  // the tooltip follows at once
        const QString ids = native(QDir(documents_).filePath(QStringLiteral("IDs.txt")));
        QVERIFY2(f.exportIdsCheck->toolTip().endsWith(ids), qPrintable(f.exportIdsCheck->toolTip()));
        QFile::remove(ids);
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(sample_);
        startRun(f);
        QCOMPARE(boxes_.errors, QStringList{});
        QFile written(ids);
        QVERIFY(written.open(QIODevice::ReadOnly));
        QVERIFY(written.readAll().startsWith("2D graphics / KR graphics\r\n"));
        QVERIFY(!QFile::exists(QDir(program_).filePath(QStringLiteral("IDs.txt"))));
    }

    void failedExportNamesTheFile()
    {
        app::MainWindow& f = *form_;
        QVERIFY(QDir().mkpath(documents_));
        QFile::remove(QDir(documents_).filePath(QStringLiteral("IDs.txt")));
        if (!makeReadOnly(program_) || !makeReadOnly(documents_))
            QSKIP("a read-only folder can still be written here");
        f.setExportFolder(program_);
        const QString ids = native(QDir(documents_).filePath(QStringLiteral("IDs.txt")));
        QVERIFY(f.exportIdsCheck->toolTip().endsWith(ids));
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(sample_);
        startRun(f);
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("File access denied. (Permission denied)\n") + ids});
        // The run itself completed: the list is there.
        QVERIFY(f.pairModel().list().size() > 0);
    }

    // The fallback's folder cannot be made: the system's words, not "File not found".
    void missingDocumentsFolderOnReadOnlyHome()
    {
        app::MainWindow& f = *form_;
        QDir(documents_).removeRecursively();
        const QString home = QDir::homePath();
        if (!makeReadOnly(program_) || !makeReadOnly(home))
            QSKIP("a read-only folder can still be written here");
        f.setExportFolder(program_);
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(sample_);
        startRun(f);
        QFile::setPermissions(home, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        const QString ids = native(QDir(documents_).filePath(QStringLiteral("IDs.txt")));
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("cannot make the folder %1: Permission denied\n%2")
                                                .arg(native(documents_), ids)});
    }

    // An input that is the export's own file is read, never replaced by the pairs.
    void exportRefusesToReplaceItsInput()
    {
        app::MainWindow& f = *form_;
        const QString input = QDir(program_).filePath(QStringLiteral("IDs.txt"));
        QVERIFY(QFile::copy(sample_, input));
        QFile original(sample_);
        QVERIFY(original.open(QIODevice::ReadOnly));
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(input);
        startRun(f);
        QCOMPARE(boxes_.errors.size(), 1);
        QVERIFY2(boxes_.errors[0].startsWith(QStringLiteral("refusing to overwrite the input file ")),
                 qPrintable(boxes_.errors[0]));
        QVERIFY(boxes_.errors[0].endsWith(QLatin1Char('\n') + native(input)));
        QFile kept(input);
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), original.readAll());
        QVERIFY(f.pairModel().list().size() > 0);
    }

private:
    // Each test starts with a program folder of its own that can be written, and a
    // documents folder that can be written too.
    void prepareForm(app::MainWindow& form) override
    {
        program_ = dir_.filePath(QStringLiteral("program%1").arg(++count_));
        QDir().mkpath(program_);
        if (QFileInfo::exists(documents_))
            QFile::setPermissions(documents_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        form.setExportFolder(program_);
    }

    QString sample_;
    QString documents_;
    QString program_;
    int count_ = 0;
};

int main(int argc, char** argv)
{
#ifndef _WIN32
    // As root every folder can be written: the test runs as nobody.
    if (::geteuid() == 0) {
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0) {
            std::perror("export_folder_test: giving root up");
            return 1;
        }
#ifdef __linux__
        // A change of user makes the process undumpable, which would keep LeakSanitizer
        // from looking at it at the end.
        ::prctl(PR_SET_DUMPABLE, 1);
#endif
    }
    // A home of the test's own, so the documents folder is $HOME/Documents and nothing of the
    // user's is touched.
    QTemporaryDir home;
    if (!home.isValid())
        return 1;
    qputenv("HOME", QFile::encodeName(home.path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home.filePath(QStringLiteral(".config"))));
#endif
    QApplication application(argc, argv);
    ExportFolderTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "export_folder_test.moc"
