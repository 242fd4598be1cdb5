// The window and packages: Start over PKG.uop/NAME, a package typed or dropped alone,
// browsing into a package and choosing one of its members, damaged packages in the error
// dialog; and the window's failure texts against the command line's.
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/package_dialog.h"
#include "form_fixture.h"
#include "member_list.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMimeData>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <memory>

namespace {

// The last line facetdump writes on standard error with args.
QString commandLineError(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(FACETDUMP_PATH), args);
    if (!p.waitForFinished(60000))
        return QStringLiteral("facetdump did not finish");
    const QStringList lines = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return lines.isEmpty() ? QString() : lines.last();
}

void dropOn(QWidget& target, const QString& file)
{
    QMimeData mime;
    mime.setUrls({QUrl::fromLocalFile(file)});
    QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &enter);
    QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(&target, &drop);
}

}  // namespace

class PackageTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        package_ = dir_.filePath(QStringLiteral("facet0.uop"));
        QVERIFY(facetgen(QStringLiteral("--package --members 3 --blocks 1"), package_));
        for (const auto& [name, members] : {std::pair{"one.uop", "1"}, std::pair{"none.uop", "0"}})
            QVERIFY(facetgen(QStringLiteral("--package --blocks 1 --members ") + QString::fromLatin1(members),
                             dir_.filePath(QString::fromLatin1(name))));
        QFile damaged(dir_.filePath(QStringLiteral("damaged.uop")));
        QVERIFY(damaged.open(QIODevice::WriteOnly));
        damaged.write(QByteArray("MYQ\0", 4) + QByteArray(40, '\0'));
        QFile shortFile(dir_.filePath(QStringLiteral("short.dat")));
        QVERIFY(shortFile.open(QIODevice::WriteOnly) && shortFile.write("\0", 1) == 1);
    }

    // A package typed or dropped alone: Start reads its only member at once, or the member
    // chosen from the list; either way the member's full name goes into fileNameEdit first. A
    // drop puts the package's name in fileNameEdit and starts once the drop is over, as for
    // any file.
    void packageNamedAlone_data()
    {
        QTest::addColumn<QString>("package");
        QTest::addColumn<bool>("dropped");
        QTest::addColumn<int>("choice");       // the row chosen in the list ("All members" first), -1 to cancel
        QTest::addColumn<bool>("listShown");
        QTest::addColumn<QString>("member");   // what is read; empty for no run
        QTest::addColumn<QString>("message");  // the simple message box's text
        QTest::addColumn<QString>("error");    // the error dialog's text
        const auto row = [](const char* name) -> QTestData& { return QTest::newRow(name); };
        row("many members, typed") << "facet0.uop" << false << 2 << true << "facet0_0_2.dat" << "" << "";
        row("many members, dropped") << "facet0.uop" << true << 3 << true << "facet0_1_0.dat" << "" << "";
        row("many members, cancelled") << "facet0.uop" << false << -1 << true << "" << "" << "";
        row("one member, typed") << "one.uop" << false << 0 << false << "one_0_1.dat" << "" << "";
        row("one member, dropped") << "one.uop" << true << 0 << false << "one_0_1.dat" << "" << "";
        row("no members") << "none.uop" << false << 0 << false << "" << "%1 holds no members" << "";
        row("damaged") << "damaged.uop" << false << 0 << false << ""
                       << "" << "%1: damaged package: no MYP signature";
        row("damaged, dropped") << "damaged.uop" << true << 0 << false << ""
                                << "" << "%1: damaged package: no MYP signature";
    }
    void packageNamedAlone()
    {
        QFETCH(QString, package);
        QFETCH(bool, dropped);
        QFETCH(int, choice);
        QFETCH(bool, listShown);
        QFETCH(QString, member);
        QFETCH(QString, message);
        QFETCH(QString, error);
        app::MainWindow& f = *form_;
        const QString path = dir_.filePath(package);
        if (dropped) {
            dropOn(f, path);
            QCOMPARE(f.fileNameEdit->text(), QDir::toNativeSeparators(path));
            QCOMPARE(f.dumpView->lineCount(), std::uint64_t{0});
            QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
        } else {
            f.fileNameEdit->setText(path);
        }
        const QString typed = f.fileNameEdit->text();

        bool shown = false;
        QTimer* poll = whenMembersShow([&](app::PackageDialog& d) {
            shown = true;
            if (choice < 0) {
                d.reject();
                return;
            }
            d.list()->setCurrentIndex(d.list()->model()->index(choice, 0));
            d.accept();
        });
        if (dropped) {
            QCoreApplication::processEvents();
            QVERIFY(waitForRun(f));
        } else
            startRun(f);
        if (!shown)
            delete poll;
        QCOMPARE(shown, listShown);
        QCOMPARE(boxes_.messages, message.isEmpty() ? QStringList() : QStringList{message.arg(typed)});
        QCOMPARE(boxes_.errors, error.isEmpty() ? QStringList() : QStringList{error.arg(typed)});
        if (member.isEmpty()) {
            QCOMPARE(f.fileNameEdit->text(), typed);
            QCOMPARE(f.runNameLabel->text(), QStringLiteral("File:"));
            QCOMPARE(f.dumpView->lineCount(), std::uint64_t{0});
            return;
        }
        const QString full = typed + QLatin1Char('/') + member;
        QCOMPARE(f.fileNameEdit->text(), full);
        QCOMPARE(f.runNameLabel->text(), full);
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {full}));
    }

    // A failure reads the same in both front ends: the window's dialog shows the text the
    // command line writes after the name ("cannot read NAME: "), a damaged package named
    // before it; a missing file gives the same line in both.
    void errorTextsMatchTheCommandLine_data()
    {
        QTest::addColumn<QString>("input");        // fileNameEdit, and facetdump's FILE
        QTest::addColumn<bool>("exportToFull");    // IDs.txt a link to /dev/full
        QTest::addColumn<QString>("text");         // what both say
        QTest::addColumn<QString>("windowBox");    // "message" or "error"
        QTest::addColumn<QString>("windowPrefix");
        QTest::addColumn<QString>("cliPrefix");
        QTest::newRow("missing file") << "absent.dat" << false << "File : %1 do not exist!" << "message" << ""
                                      << "";
        QTest::newRow("missing member") << "facet0.uop/facet0_0_0.dat" << false << "File : %1 do not exist!"
                                        << "message" << "" << "";
        QTest::newRow("short file") << "short.dat" << false << "Read beyond end of file." << "error" << ""
                                    << "facetdump: cannot read %1: ";
        QTest::newRow("damaged package") << "damaged.uop" << false << "damaged package: no MYP signature"
                                         << "error" << "%1: " << "facetdump: cannot read %1: ";
        QTest::newRow("member of a damaged package")
            << "damaged.uop/damaged_0_1.dat" << false << "damaged package: no MYP signature" << "error"
            << "%2: " << "facetdump: cannot read %1: ";
        QTest::newRow("disk full") << "short3.dat" << true << "I/O error 112. (No space left on device)" << "error"
                                   << "" << "facetdump: cannot write %3: ";
    }
    void errorTextsMatchTheCommandLine()
    {
        QFETCH(QString, input);
        QFETCH(bool, exportToFull);
        QFETCH(QString, text);
        QFETCH(QString, windowBox);
        QFETCH(QString, windowPrefix);
        QFETCH(QString, cliPrefix);
        app::MainWindow& f = *form_;
        const QString name = dir_.filePath(input);
        const QString package = dir_.filePath(input.section(QLatin1Char('/'), 0, 0));
        QStringList args{name};
        QString ids;
        if (exportToFull) {
            if (!QFile::exists(QStringLiteral("/dev/full")))
                QSKIP("no /dev/full here");
            QFile header(name);
            QVERIFY(header.open(QIODevice::WriteOnly) && header.write(QByteArray(3, '\0')) == 3);
            header.close();
            const QString folder = dir_.filePath(QStringLiteral("export-full"));
            QVERIFY(QDir().mkpath(folder));
            ids = QDir(folder).filePath(QStringLiteral("IDs.txt"));
            QFile::remove(ids);
            QVERIFY(QFile::link(QStringLiteral("/dev/full"), ids));
            f.setExportFolder(folder);
            f.exportIdsCheck->setChecked(true);
            args = QStringList{QStringLiteral("--no-dump"), QStringLiteral("--ids"), ids, name};
        }
        const auto fill = [&](QString t) {
            return t.replace(QLatin1String("%1"), name).replace(QLatin1String("%2"), package).replace(QLatin1String("%3"), ids);
        };
        f.fileNameEdit->setText(name);
        startRun(f);
        const QStringList window = windowBox == QLatin1String("error") ? boxes_.errors : boxes_.messages;
        QCOMPARE(boxes_.errors.size() + boxes_.messages.size(), 1);
        // A failed export names the file it meant to write on the line after the text.
        const QString windowSuffix = exportToFull ? QLatin1Char('\n') + QDir::toNativeSeparators(ids) : QString();
        QCOMPARE(window, QStringList{fill(windowPrefix + text) + windowSuffix});
        QCOMPARE(commandLineError(args), fill(cliPrefix + text));
    }

    // A member reads as the command line reads it; runNameLabel shows the name as typed and the
    // bar counts the member's bytes.
    void startOnAMember()
    {
        app::MainWindow& f = *form_;
        const QString name = package_ + QStringLiteral("/FACET0_0_2.dat");
        f.fileNameEdit->setText(name);
        startRun(f);
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {name}));
        QCOMPARE(f.runNameLabel->text(), name);
        const QStringList sizes = run(QStringLiteral(FACETDUMP_PATH), {QStringLiteral("--list"), package_});
        QCOMPARE(sizes.size(), 4);
        const int size = sizes[2].section(QLatin1Char('\t'), 5, 5).toInt();
        QVERIFY(size > 1000);
        QCOMPARE(f.progressBar->maximum(), size);
        QCOMPARE(f.progressBar->value(), size);

        // A member the package does not hold, or a package that is not there.
        for (const QString& missing : {package_ + QStringLiteral("/facet0_0_0.dat"),
                                       dir_.filePath(QStringLiteral("none.uop/none_0_1.dat"))}) {
            boxes_ = {};
            f.fileNameEdit->setText(missing);
            startRun(f);
            QCOMPARE(boxes_.messages, QStringList{QStringLiteral("File : %1 do not exist!").arg(missing)});
            QCOMPARE(f.runNameLabel->text(), name);
        }

        // A damaged package goes to the error dialog, naming the package.
        boxes_ = {};
        const QString damaged = dir_.filePath(QStringLiteral("damaged.uop"));
        f.fileNameEdit->setText(damaged + QStringLiteral("/damaged_0_1.dat"));
        startRun(f);
        QVERIFY(boxes_.messages.isEmpty());
        QCOMPARE(boxes_.errors, QStringList{damaged + QStringLiteral(": damaged package: no MYP signature")});
    }

    void browseIntoAPackage()
    {
        app::MainWindow& f = *form_;
        const auto choose = [&](const QString& file) {
            // The user turns to the second filter, goes to the package's folder and picks it.
            QTimer::singleShot(0, f.openDialog, [&f, file] {
                auto* name = f.openDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
                if (!name) {
                    f.openDialog->reject();
                    return;
                }
                f.openDialog->selectNameFilter(QStringLiteral("Packages (UOP) (*.uop)"));
                f.openDialog->setDirectory(QFileInfo(file).absolutePath());
                name->setText(QFileInfo(file).fileName());
                QTest::keyClick(name, Qt::Key_Return);
            });
        };

        // The member list: "All members", then name, size, method of each; the chosen one goes
        // into fileNameEdit.
        f.fileNameEdit->setText(QStringLiteral("kept.dat"));
        QStringList shown;
        whenMembersShow([&](app::PackageDialog& d) {
            const QAbstractItemModel* rows = d.list()->model();
            for (int i = 0; i < rows->rowCount(); ++i)
                shown << rows->index(i, 0).data().toString() + QLatin1Char(' ') + rows->index(i, 2).data().toString();
            d.list()->setCurrentIndex(rows->index(2, 0));
            d.accept();
        });
        choose(package_);
        f.browse();
        QCOMPARE(shown, (QStringList{"All members ", "facet0_0_1.dat zlib", "facet0_0_2.dat stored",
                                     "facet0_1_0.dat zlib"}));
        QCOMPARE(f.fileNameEdit->text(), QDir::toNativeSeparators(package_ + QStringLiteral("/facet0_0_2.dat")));

        // Cancel leaves fileNameEdit as it was.
        f.fileNameEdit->setText(QStringLiteral("kept.dat"));
        whenMembersShow([](app::PackageDialog& d) { d.reject(); });
        choose(package_);
        f.browse();
        QCOMPARE(f.fileNameEdit->text(), QStringLiteral("kept.dat"));
        QVERIFY(boxes_.errors.isEmpty());

        // A damaged package: the error dialog, and fileNameEdit as it was.
        const QString damaged = dir_.filePath(QStringLiteral("damaged.uop"));
        choose(damaged);
        f.browse();
        QCOMPARE(boxes_.errors, QStringList{damaged + QStringLiteral(": damaged package: no MYP signature")});
        QCOMPARE(f.fileNameEdit->text(), QStringLiteral("kept.dat"));
    }

private:
    QString package_;
};

QTEST_MAIN(PackageTest)
#include "package_test.moc"
