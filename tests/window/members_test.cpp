// The window over every member of a package in one run (PKG.uop/*): the member list's
// "All members" row, the dump, list, totals, export, progress and save against facetdump's
// output for the same package, a damaged member among good ones, the row tooltip's first
// members, and the map's member selector.
#include "app/find_bar.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "app/package_dialog.h"
#include "form_fixture.h"
#include "member_list.h"

#include "idpairs/ids_file.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>
#include <QProgressBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QTreeView>

#include <functional>
#include <algorithm>
#include <optional>

namespace {

// facetdump's standard output and the last line of its standard error.
struct Output {
    QByteArray out;
    QString lastError;
};

Output facetdump(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(FACETDUMP_PATH), args);
    if (!p.waitForFinished(60000))
        return {"facetdump did not finish", {}};
    const QStringList err = QString::fromUtf8(p.readAllStandardError()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    return {p.readAllStandardOutput(), err.isEmpty() ? QString() : err.last()};
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

QByteArray joined(const QStringList& lines)
{
    QByteArray text;
    for (const QString& line : lines)
        text += line.toUtf8() + '\n';
    return text;
}

}  // namespace

class MembersTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        // Five members over two tables, the first slot empty, zlib and stored by turns.
        package_ = dir_.filePath(QStringLiteral("facet0.uop"));
        QVERIFY(facetgen(QStringLiteral("--package --members 5 --blocks 1"), package_));
        // The same with its first member's zlib data damaged halfway.
        damaged_ = dir_.filePath(QStringLiteral("facet1.uop"));
        QByteArray bytes = readAll(package_);
        const qsizetype data = bytes.indexOf(QByteArray(8, '\xEE'), 36) + 8;
        QVERIFY(data > 36 && data + 4200 < bytes.size());
        bytes.replace(data + 4000, 200, QByteArray(200, '\x5A'));
        QFile out(damaged_);
        QVERIFY(out.open(QIODevice::WriteOnly) && out.write(bytes) == bytes.size());
        // One zlib member of some 650 KB, damaged past its first blocks.
        damagedLate_ = dir_.filePath(QStringLiteral("facet2.uop"));
        const QString whole = dir_.filePath(QStringLiteral("facet2-whole.uop"));
        QVERIFY(facetgen(QStringLiteral("--package --members 1 --blocks 8"), whole));
        bytes = readAll(whole);
        const qsizetype late = bytes.indexOf(QByteArray(8, '\xEE'), 36) + 8;
        QVERIFY(late > 36 && late + 250000 < bytes.size());
        bytes.replace(late + 250000, 200, QByteArray(200, '\x5A'));
        QFile lateOut(damagedLate_);
        QVERIFY(lateOut.open(QIODevice::WriteOnly) && lateOut.write(bytes) == bytes.size());
    }

    // The member list starts with "All members", selected: Enter reads them all at once,
    // PKG.uop/* put into fileNameEdit. From the browse dialog the same row only fills fileNameEdit.
    void allMembersFromTheList()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(package_);
        QString first, selected;
        int rows = 0;
        whenMembersShow([&](app::PackageDialog& d) {
            rows = d.list()->model()->rowCount();
            first = d.list()->model()->index(0, 0).data().toString();
            selected = d.list()->currentIndex().data().toString();
            QTest::keyClick(d.list(), Qt::Key_Return);
        });
        startRun(f);
        QCOMPARE(rows, 6);
        QCOMPARE(first, QStringLiteral("All members"));
        QCOMPARE(selected, first);
        const QString all = package_ + QStringLiteral("/*");
        QCOMPARE(f.fileNameEdit->text(), all);
        QCOMPARE(f.runNameLabel->text(), all);
        QCOMPARE(joined(dumpLines(f)), facetdump({package_}).out);
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());

        // Browsing: fileNameEdit gets the name, no run starts.
        f.clearDump();
        f.fileNameEdit->setText(QStringLiteral("kept.dat"));
        QTimer::singleShot(0, f.openDialog, [&f, this] {
            auto* name = f.openDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                f.openDialog->reject();
                return;
            }
            f.openDialog->selectNameFilter(QStringLiteral("Packages (UOP) (*.uop)"));
            f.openDialog->setDirectory(dir_.path());
            name->setText(QStringLiteral("facet0.uop"));
            QTest::keyClick(name, Qt::Key_Return);
        });
        whenMembersShow([](app::PackageDialog& d) { d.accept(); });
        f.browse();
        QCOMPARE(f.fileNameEdit->text(), QDir::toNativeSeparators(all));
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t{0});
    }

    // A whole package read in one run: the dump is facetdump's output byte for byte (and
    // so is a save), the list and IDs.txt the merged ones, the totals over all members, the
    // bar from 0 to the members' sum. facetdump reads PKG.uop/* as PKG.uop.
    void wholePackage()
    {
        app::MainWindow& f = *form_;
        const QString all = package_ + QStringLiteral("/*");
        const Output expected = facetdump({package_});
        QCOMPARE(facetdump({all}).out, expected.out);

        QTemporaryDir exportDir;
        f.setExportFolder(exportDir.path());
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(all);
        startRun(f);  // once, so that the bar stands full before the run that is watched
        QList<int> values;
        connect(f.progressBar, &QProgressBar::valueChanged, this, [&](int v) { values << v; });
        startRun(f);
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());

        QCOMPARE(joined(dumpLines(f)), expected.out);
        const QString ids = dir_.filePath(QStringLiteral("cli-ids.txt"));
        facetdump({QStringLiteral("--no-dump"), QStringLiteral("--ids"), ids, package_});
        QCOMPARE(readAll(QDir(exportDir.path()).filePath(QStringLiteral("IDs.txt"))), readAll(ids));
        QCOMPARE(QByteArray::fromStdString(idpairs::formatIds(f.pairModel().list())), readAll(ids));

        // The summary's totals over all members.
        const QList<QByteArray> summary =
            facetdump({QStringLiteral("--no-dump"), QStringLiteral("--summary"), package_}).out.split('\n');
        const qsizetype total = summary.indexOf("==> total <==");
        QVERIFY(total >= 0);
        QCOMPARE(f.pairCountLabel->text().toUtf8(), summary[total + 1]);
        QCOMPARE(f.delimitersTotal->text().toUtf8(), summary[total + 2]);
        QCOMPARE(f.landTilesTotal->text().toUtf8(), summary[total + 3]);
        QCOMPARE(f.staticTilesTotal->text().toUtf8(), summary[total + 4]);
        QCOMPARE(f.runNameLabel->text(), all);

        // The bar: the sum of the members' sizes, from 0 to full, never back.
        qint64 sum = 0;
        const QList<QByteArray> list = facetdump({QStringLiteral("--list"), package_}).out.split('\n');
        for (qsizetype i = 1; i < list.size(); ++i)
            if (!list[i].isEmpty())
                sum += list[i].split('\t').value(5).toLongLong();
        QCOMPARE(f.progressBar->maximum(), sum);
        QVERIFY(values.size() > 2);
        QCOMPARE(values.first(), 0);
        QCOMPARE(values.last(), f.progressBar->maximum());
        QVERIFY(std::is_sorted(values.begin(), values.end()));

        // A save writes the same bytes.
        const QString saved = dir_.filePath(QStringLiteral("saved.txt"));
        QVERIFY(saveDump(f, saved));
        QCOMPARE(readAll(saved), expected.out);
    }

    // A damaged member is reported after the run, as the command line words it, and the
    // others are read; the export still writes the merged list, as facetdump --ids does.
    void damagedMember()
    {
        app::MainWindow& f = *form_;
        QTemporaryDir exportDir;
        f.setExportFolder(exportDir.path());
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(damaged_ + QStringLiteral("/*"));
        startRun(f);
        const Output expected = facetdump({damaged_});
        QCOMPARE(joined(dumpLines(f)), expected.out);
        QVERIFY(expected.lastError.startsWith(QStringLiteral("facetdump: cannot read ") + damaged_ +
                                              QStringLiteral("/facet1_0_1.dat: ")));
        QCOMPARE(boxes_.errors, QStringList{expected.lastError.mid(QStringLiteral("facetdump: ").size())});
        QVERIFY(dumpLines(f).contains(QStringLiteral("==> %1/facet1_1_1.dat <==").arg(damaged_)));
        const QString ids = dir_.filePath(QStringLiteral("damaged-ids.txt"));
        facetdump({QStringLiteral("--no-dump"), QStringLiteral("--ids"), ids, damaged_});
        QCOMPARE(readAll(QDir(exportDir.path()).filePath(QStringLiteral("IDs.txt"))), readAll(ids));

        // A member damaged late keeps the lines read before the fault, all members read or
        // the one alone: the package did not change, and a save writes those lines.
        for (const QString& name : {damagedLate_ + QStringLiteral("/*"), damagedLate_ + QStringLiteral("/facet2_0_1.dat")}) {
            boxes_ = {};
            f.fileNameEdit->setText(name);
            startRun(f);
            const Output late = facetdump({name.endsWith(QLatin1Char('*')) ? damagedLate_ : name});
            QVERIFY(late.out.count('\n') > 10000);
            QCOMPARE(joined(dumpLines(f)), late.out);
            QCOMPARE(boxes_.errors.size(), 1);
            QVERIFY(!joined(dumpLines(f)).contains("has changed since it was read"));
            const QString saved = dir_.filePath(QStringLiteral("damaged-saved.txt"));
            QVERIFY(saveDump(f, saved));
            QCOMPARE(readAll(saved), late.out);
        }

        // A package with no members says so; a damaged table fails the run as for one file.
        const QString none = dir_.filePath(QStringLiteral("none.uop"));
        QVERIFY(facetgen(QStringLiteral("--package --members 0"), none));
        boxes_ = {};
        f.fileNameEdit->setText(none + QStringLiteral("/*"));
        startRun(f);
        QCOMPARE(boxes_.messages, QStringList{none + QStringLiteral(" holds no members")});
        const QString broken = dir_.filePath(QStringLiteral("broken.uop"));
        QFile b(broken);
        QVERIFY(b.open(QIODevice::WriteOnly) && b.write(QByteArray("MYQ\0", 4) + QByteArray(40, '\0')) == 44);
        b.close();
        boxes_ = {};
        f.fileNameEdit->setText(broken + QStringLiteral("/*"));
        startRun(f);
        QCOMPARE(boxes_.errors, QStringList{broken + QStringLiteral(": damaged package: no MYP signature")});
    }

    // The row tooltip counts over all members and names the member where each UOKR ID of
    // a 2D ID was met first: facetdump's conflicts, file by file.
    void tooltipNamesFirstMembers()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(package_ + QStringLiteral("/*"));
        startRun(f);
        const QString csv = dir_.filePath(QStringLiteral("conflicts.csv"));
        facetdump({QStringLiteral("--no-dump"), QStringLiteral("--conflicts"), csv, package_});
        QList<QByteArray> rows = readAll(csv).split('\n');
        QVERIFY(rows.size() > 2);
        // The first 2D ID of the conflicts: each of its pairs, with land tiles and first file.
        const QByteArray twoD = rows[1].split(',')[0];
        QStringList expected;
        for (qsizetype i = 1; i < rows.size(); ++i) {
            const QList<QByteArray> cells = rows[i].split(',');
            if (cells.size() == 5 && cells[0] == twoD)
                expected << QStringLiteral("UOKR ID %1: %2 land tile%3").arg(QString::fromLatin1(cells[1]),
                                                                           QString::fromLatin1(cells[2]),
                                                                           cells[2] == "1" ? "" : "s") +
                                QStringLiteral(" first in ") + QFileInfo(QString::fromUtf8(cells[3])).fileName();
        }
        const int row = static_cast<int>(f.pairModel().list().find(twoD.toStdString()));
        QVERIFY(row >= 0);
        QStringList tip = f.pairModel().pairsBehind(row).split(QLatin1Char('\n'));
        QVERIFY(tip.size() == expected.size() + 1);
        QVERIFY(tip.first().startsWith(QStringLiteral("2D ID %1: ").arg(QString::fromLatin1(twoD))));
        tip.removeFirst();
        for (QString& line : tip)
            line.remove(QStringLiteral(" (listed)")).replace(QStringLiteral(", first in"), QStringLiteral(" first in"));
        // The tooltip's order is its own (the listed pair first).
        tip.sort();
        expected.sort();
        QCOMPARE(tip, expected);
    }

    // Find, Ctrl+G and the map over the whole dump: a heading is found by its text, X, Y
    // goes to the first member's tile, the map shows one member at a time.
    void findGoToAndMap()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(package_ + QStringLiteral("/*"));
        startRun(f);
        const QStringList lines = dumpLines(f);
        const QString third = QStringLiteral("==> %1/facet0_1_0.dat <==").arg(package_);
        f.findBar->findFirst(third);
        QCOMPARE(f.dumpView->selectionFirst(), static_cast<std::uint64_t>(lines.indexOf(third)));
        f.findBar->wholeLine->setChecked(false);
        f.findBar->text->setText(QStringLiteral("FACET0_1_1"));
        f.findBar->findNext();
        QCOMPARE(f.dumpView->selectionFirst(),
                 static_cast<std::uint64_t>(lines.indexOf(QStringLiteral("==> %1/facet0_1_1.dat <==").arg(package_))));

        f.goToBlock(QStringLiteral("0, 5"));
        QCOMPARE(f.dumpView->selectionFirst(), static_cast<std::uint64_t>(lines.indexOf(QStringLiteral("Block X = 0, Y = 5"))));
        f.goToBlock(QStringLiteral("#2"));
        QCOMPARE(f.dumpView->selectionFirst(), std::uint64_t{1});

        f.showMap();
        app::MapWindow& map = *f.mapWindow();
        QComboBox* members = map.memberBox();
        QCOMPARE(members->count(), 5);
        QCOMPARE(members->itemText(2), QStringLiteral("facet0_1_0.dat"));
        QCOMPARE(map.shownMember(), 0);
        const std::uint64_t second = static_cast<std::uint64_t>(lines.indexOf(QStringLiteral("==> %1/facet0_0_2.dat <==").arg(package_)));
        const std::uint64_t thirdLine = static_cast<std::uint64_t>(lines.indexOf(third));
        QVERIFY(map.lineAt({0, 0}) && *map.lineAt({0, 0}) < second);
        map.showMember(1);
        const std::optional<std::uint64_t> tile = map.lineAt({0, 0});
        QVERIFY(tile && *tile > second && *tile < thirdLine);
        QCOMPARE(lines[static_cast<qsizetype>(*tile)], QStringLiteral("Block X = 0, Y = 0"));
        // Each member's picture is the one facetdump draws of that member alone.
        const QString png = dir_.filePath(QStringLiteral("member.png"));
        const QString cliPng = dir_.filePath(QStringLiteral("member-cli.png"));
        QVERIFY(map.savePictureTo(png));
        facetdump({QStringLiteral("--no-dump"), QStringLiteral("--heightmap"), cliPng,
                   package_ + QStringLiteral("/facet0_0_2.dat")});
        QCOMPARE(readAll(png), readAll(cliPng));
        map.close();
    }

private:
    QString package_;
    QString damaged_;
    QString damagedLate_;
};

QTEST_MAIN(MembersTest)
#include "members_test.moc"
