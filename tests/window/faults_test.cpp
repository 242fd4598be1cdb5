// The window on hostile input: a pipe read through a temporary copy (the same dump, list
// and totals as the same bytes in a file; the copy removed when the dump lets it go; its
// bound and a close ending it), memory running out in each command, a failed save, names
// that are not UTF-8 or hold control characters, and many damaged members in one box.
#include "app/fault_points.h"
#include "app/qt_text.h"
#include "form_fixture.h"
#include "member_list.h"

#include "facet/package.h"
#include "facet/resolve.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <new>
#include <thread>

#ifndef _WIN32
#include <unistd.h>
#endif

namespace {

// What a run shows: the dump's lines, the list's rows and the totals.
struct Shown {
    QStringList lines, rows, totals;
    friend bool operator==(const Shown&, const Shown&) = default;
};

Shown shown(const app::MainWindow& f)
{
    Shown s{dumpLines(f), {}, {f.pairCountLabel->text(), f.delimitersTotal->text(), f.landTilesTotal->text(),
                               f.staticTilesTotal->text()}};
    for (std::size_t i = 0; i < f.pairModel().list().size(); ++i) {
        const idpairs::IdPair& row = f.pairModel().list().row(i);
        s.rows << QString::fromStdString(row.twoDId + " / " + row.uokrId);
    }
    return s;
}

app::FaultPoint failingAt;
void failAt(app::FaultPoint point)
{
    if (point == failingAt)
        throw std::bad_alloc();
}

// Fails allocations at one point while it lives.
struct FailingAllocations {
    explicit FailingAllocations(app::FaultPoint point)
    {
        failingAt = point;
        app::faultHook = failAt;
    }
    ~FailingAllocations() { app::faultHook = nullptr; }
};

#ifdef __linux__
QStringList copiesIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("velmirak-*")}, QDir::Files);
}
#endif

}  // namespace

class FaultsTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sample_ = oneBlockSample();
        QVERIFY(!sample_.isEmpty());
        QFile f(sample_);
        QVERIFY(f.open(QIODevice::ReadOnly));
        bytes_ = f.readAll();
#ifdef __linux__
        // The pipe's copies go to a folder of the test's own.
        temp_ = dir_.filePath(QStringLiteral("temp"));
        QVERIFY(QDir().mkpath(temp_));
        qputenv("TMPDIR", QFile::encodeName(temp_));
        QCOMPARE(QDir::tempPath(), temp_);
#endif
    }

#ifdef __linux__
    // A pipe given by its descriptor's name reads as the same bytes in a file; its copy goes
    // with the dump (clearDump()) and with the next run.
    void pipeReadsAsItsBytesInAFile()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const Shown asFile = shown(f);
        QVERIFY(asFile.lines.size() > 4096);

        const auto runPipe = [&] {
            int fds[2];
            QVERIFY(::pipe(fds) == 0);
            // More than a pipe holds: the writer waits for the window to read.
            std::thread writer([&] {
                qsizetype done = 0;
                while (done < bytes_.size()) {
                    const ssize_t n = ::write(fds[1], bytes_.constData() + done, static_cast<size_t>(bytes_.size() - done));
                    if (n <= 0)
                        break;
                    done += n;
                }
                ::close(fds[1]);
            });
            const QString name = QStringLiteral("/proc/self/fd/%1").arg(fds[0]);
            f.fileNameEdit->setText(name);
            startRun(f);
            writer.join();
            ::close(fds[0]);
            QCOMPARE(boxes_.errors, QStringList{});
            QCOMPARE(boxes_.messages, QStringList{});
            QCOMPARE(f.runNameLabel->text(), name);
        };
        runPipe();
        QCOMPARE(shown(f), asFile);
        const QString copy = f.streamCopy();
        QVERIFY(QFile::exists(copy));
        QCOMPARE(QFileInfo(copy).size(), bytes_.size());
        // Lines beyond the cache come from the copy.
        QCOMPARE(f.dumpView->lineText(2), asFile.lines[2]);
        f.clearDump();
        QVERIFY(!QFile::exists(copy));
        QCOMPARE(copiesIn(temp_), QStringList{});

        runPipe();
        const QString second = f.streamCopy();
        QVERIFY(QFile::exists(second));
        f.fileNameEdit->setText(sample_);
        startRun(f);
        QVERIFY(!QFile::exists(second));
        QCOMPARE(shown(f), asFile);
    }

    // An endless input stops at the copy's bound: what was copied is shown, the message says
    // why, nothing is exported.
    void endlessInputStopsAtTheBound()
    {
        app::MainWindow& f = *form_;
        exportIntoOwnFolder(f);
        f.exportIdsCheck->setChecked(true);
        f.streamCopyLimit = 100000;
        f.fileNameEdit->setText(QStringLiteral("/dev/zero"));
        startRun(f);
        QCOMPARE(boxes_.errors,
                 QStringList{QStringLiteral("/dev/zero: the copy of its bytes stopped at 100000 bytes: the window "
                                            "copies at most 97.7 KiB of a pipe or a device. The dump shows what was copied.")});
        QCOMPARE(QFileInfo(f.streamCopy()).size(), 100000);
        // All zeros: a header, then land tiles of 10 bytes with the pair after each, the
        // last one cut short by the bound.
        QCOMPARE(shown(f).rows, QStringList{QStringLiteral("0 / 0")});
        QVERIFY(f.dumpView->lineCount() > 9999 * 4);
        QVERIFY(!QFile::exists(idsPath()));
    }

    // Closing the window ends the copy of an input that never ends, and leaves no copy.
    void closeEndsTheCopy()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(QStringLiteral("/dev/zero"));
        bool busy = false;
        QTimer::singleShot(100, &f, [&] {
            busy = f.running() && f.progressBar->maximum() == 0;
            f.close();
        });
        startRun(f);
        QVERIFY(busy);
        QVERIFY(!f.isVisible());
        QCOMPARE(boxes_.errors, QStringList{});
        QCOMPARE(f.streamCopy(), QString());
        QCOMPARE(copiesIn(temp_), QStringList{});
    }

    // A save onto a full disk says the write's error; the dump stays as it was, and saves.
    // The text of a few blocks is written in several pieces, the first while the dump is read.
    void failedSaveKeepsTheDump()
    {
        app::MainWindow& f = *form_;
        const QString blocks = dir_.filePath(QStringLiteral("facet0_0_4.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 4"), blocks));
        f.fileNameEdit->setText(blocks);
        startRun(f);
        const QStringList lines = dumpLines(f);
        QVERIFY(!saveDump(f, QStringLiteral("/dev/full")));
        QCOMPARE(boxes_.errors.size(), 1);
        QVERIFY2(boxes_.errors[0].contains(QStringLiteral("No space left on device")), qPrintable(boxes_.errors[0]));
        QCOMPARE(dumpLines(f), lines);
        QCOMPARE(QString::fromStdString(f.dump().notice()), QString());
        const QString out = dir_.filePath(QStringLiteral("saved.txt"));
        QVERIFY(saveDump(f, out));
        QCOMPARE(QFileInfo(out).size(), static_cast<qint64>(lines.join(QLatin1Char('\n')).size() + 1));
    }
#endif

    // Memory running out ends the command with a message that names it; the window keeps
    // what it had and the command works again once memory is there.
    void allocationFailures_data()
    {
        QTest::addColumn<int>("point");
        QTest::newRow("run") << static_cast<int>(app::FaultPoint::Run);
        QTest::newRow("save") << static_cast<int>(app::FaultPoint::Save);
        QTest::newRow("find") << static_cast<int>(app::FaultPoint::Find);
        QTest::newRow("tooltip") << static_cast<int>(app::FaultPoint::Tooltip);
    }
    void allocationFailures()
    {
        QFETCH(int, point);
        const auto at = static_cast<app::FaultPoint>(point);
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const Shown before = shown(f);
        const QString out = dir_.filePath(QStringLiteral("saved.txt"));
        QFile::remove(out);
        // The tooltip counts the dump's land tiles when first asked, not before.
        const QModelIndex firstRow = f.pairList->model()->index(0, 0);
        {
            const FailingAllocations failing(at);
            switch (at) {
            case app::FaultPoint::Run:
                startRun(f);
                QCOMPARE(boxes_.errors, QStringList{app::outOfMemory(QStringLiteral("reading ") + sample_)});
                QCOMPARE(f.dumpView->lineCount(), std::uint64_t{0});
                QVERIFY(!f.dumpView->updating());
                break;
            case app::FaultPoint::Save:
                QVERIFY(!saveDump(f, out));
                QCOMPARE(boxes_.errors, QStringList{app::outOfMemory(QStringLiteral("saving the dump to ") +
                                                                     QDir::toNativeSeparators(out))});
                QVERIFY(!QFile::exists(out));
                break;
            case app::FaultPoint::Find:
                f.findPairInDump(0);
                QTRY_COMPARE(boxes_.errors.size(), 1);
                QVERIFY2(boxes_.errors[0].startsWith(QStringLiteral("Out of memory while finding ")),
                         qPrintable(boxes_.errors[0]));
                break;
            case app::FaultPoint::Tooltip:
                QVERIFY(firstRow.data(Qt::ToolTipRole)
                            .toString()
                            .startsWith(QStringLiteral("Out of memory while counting the land tiles behind 2D ID ")));
                break;
            }
            if (at != app::FaultPoint::Run)
                QCOMPARE(shown(f), before);
        }
        // Memory is back: the same command does what it does.
        boxes_.errors.clear();
        switch (at) {
        case app::FaultPoint::Run: startRun(f); break;
        case app::FaultPoint::Save: QVERIFY(saveDump(f, out)); break;
        case app::FaultPoint::Find:
            f.findPairInDump(0);
            QTRY_VERIFY(f.dumpView->hasSelection());
            break;
        case app::FaultPoint::Tooltip: {
            // Counted whole once: the same as after a run of its own.
            const QString tip = firstRow.data(Qt::ToolTipRole).toString();
            QVERIFY2(tip.startsWith(QStringLiteral("2D ID ")), qPrintable(tip));
            startRun(f);
            QCOMPARE(f.pairList->model()->index(0, 0).data(Qt::ToolTipRole).toString(), tip);
            break;
        }
        }
        QCOMPARE(boxes_.errors, QStringList{});
        QCOMPARE(shown(f), before);
    }

#ifndef _WIN32
    // A name that is not UTF-8 opens the file its bytes name.
    void nameThatIsNotUtf8()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const Shown asSample = shown(f);
        const std::string name = app::toUtf8(dir_.path()) + "/\xff\xfe.dat";
        std::filesystem::copy_file(app::toUtf8(sample_), name);
        f.fileNameEdit->setText(app::fromUtf8(name));
        QCOMPARE(app::toUtf8(f.fileNameEdit->text()), name);
        startRun(f);
        QCOMPARE(boxes_.messages, QStringList{});
        QCOMPARE(boxes_.errors, QStringList{});
        QCOMPARE(shown(f), asSample);
        f.clearDump();
        std::filesystem::remove(name);  // a name Qt cannot remove
    }
#endif

    // A line break or an escape in a name is shown escaped, never as a line of its own.
    void controlCharactersInNamesShownEscaped()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(dir_.filePath(QStringLiteral("a\nb\x1b[2J.dat")));
        startRun(f);
        QCOMPARE(boxes_.messages,
                 QStringList{QStringLiteral("File : %1 do not exist!").arg(dir_.filePath(QStringLiteral("a\\nb\\x1b[2J.dat")))});
    }

    // Many damaged members: one box with their count and the first few, all of them in its
    // details, the good members' lines in the dump.
    void manyMemberErrorsInOneBox()
    {
        app::MainWindow& f = *form_;
        const QString package = dir_.filePath(QStringLiteral("facet0.uop"));
        QVERIFY(facetgen(QStringLiteral("--package --members 24 --blocks 1"), package));
        const facet::Package table = facet::readPackage(app::toUtf8(package));
        QFile file(package);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QStringList damaged;
        for (const facet::PackageMember& m : table.members()) {
            if (m.method != static_cast<std::uint16_t>(facet::PackageMethod::Zlib))
                continue;
            QVERIFY(file.seek(static_cast<qint64>(m.offset + m.headerLength + m.storedSize / 2)));
            QVERIFY(file.write(QByteArray(64, '\x5A')) == 64);
            damaged << QStringLiteral("cannot read %1: ").arg(app::fromUtf8(facet::memberPath(table.name(), m.name)));
        }
        file.close();
        QCOMPARE(damaged.size(), 12);
        f.fileNameEdit->setText(package + QStringLiteral("/*"));
        startRun(f);
        QCOMPARE(boxes_.errors.size(), 1);
        const QStringList text = boxes_.errors[0].split(QLatin1Char('\n'));
        QCOMPARE(text.size(), 6);
        QCOMPARE(text[0], QStringLiteral("12 members could not be read. The first 5:"));
        const QStringList details = boxes_.details.value(0).split(QLatin1Char('\n'));
        QCOMPARE(details.size(), 12);
        for (int i = 0; i < 12; ++i) {
            QVERIFY2(details[i].startsWith(damaged[i]), qPrintable(details[i]));
            if (i < 5)
                QCOMPARE(text[i + 1], details[i]);
        }
        // The stored members were read whole.
        QCOMPARE(f.dump().headings().size(), std::size_t{24});
    }

private:
    QString sample_;
    QByteArray bytes_;
    QString temp_;
};

QTEST_MAIN(FaultsTest)

#include "faults_test.moc"
