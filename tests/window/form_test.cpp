// The main window: start state, layout and anchors, the Start command end to end, its
// message boxes, the export, the window during a run.
#include "app/main_window.h"
#include "app/progress_scale.h"
#include "app/message_boxes.h"
#include "form_fixture.h"
#include "small_file.h"

#include "idpairs/ids_file.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QMimeData>
#include <QProcess>
#include <QScopeGuard>
#include <QProgressBar>
#include <QScreen>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>
#include <QScrollBar>

#include <chrono>
#include <filesystem>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <memory>

class FormTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        sample_ = oneBlockSample();
        QVERIFY(!sample_.isEmpty());
        small_ = write(QStringLiteral("small.dat"), smallFile);
    }

    void startState()
    {
        app::MainWindow& f = *form_;
        QCOMPARE(f.windowTitle(), QStringLiteral("Velmirak 1.4"));
        QCOMPARE(f.size(), QSize(514, 398));
        const QPoint offCentre = f.frameGeometry().center() - f.screen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen");
        QCOMPARE(f.fileNameEdit->text(), QStringLiteral("facet0_0_1.dat"));
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t{0});
        QCOMPARE(f.pairList->model()->rowCount(), 0);
        QCOMPARE(f.pairList->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("2D Client ID"));
        QCOMPARE(f.pairList->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("UOKR ID"));
        QCOMPARE(f.pairList->header()->sectionSize(0), 100);
        QCOMPARE(f.pairList->header()->sectionSize(1), 100);
        QVERIFY(!f.exportIdsCheck->isChecked());
        QCOMPARE(f.exportIdsCheck->text(), QStringLiteral("Write 2D <-> UOKR IDs to file"));
        QCOMPARE(f.browseButton->text(), QStringLiteral("..."));
        QCOMPARE(f.startButton->text(), QStringLiteral("Start"));
        const QStringList labels{f.fileNameLabel->text(), f.pairCountLabel->text(), f.runNameLabel->text(), f.delimitersTotal->text(),
                                 f.landTilesTotal->text(), f.staticTilesTotal->text()};
        QCOMPARE(labels, (QStringList{"File name :", "2D <-> UOKR IDs :", "File:", "Delimiters :", "Land Tiles :",
                                      "Static Tiles :"}));
        QCOMPARE(f.runNameLabel->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(f.fileNameLabel->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(f.progressBar->minimum(), 0);
        QCOMPARE(f.progressBar->maximum(), 100);
        QCOMPARE(f.progressBar->value(), 0);
        QCOMPARE(f.progressBar->focusPolicy(), Qt::NoFocus);
        QCOMPARE(f.openDialog->windowTitle(), QStringLiteral("Please select unpacked DAT file from FacetX.uop"));
        QCOMPARE(f.openDialog->nameFilters(),
                 (QStringList{QStringLiteral("Facet files and packages (*.dat *.uop)"),
                              QStringLiteral("Unpacked (DAT) (*.dat)"), QStringLiteral("Packages (UOP) (*.uop)"),
                              app::allFilesFilter()}));
        QVERIFY(f.openDialog->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(f.openDialog->fileMode(), QFileDialog::AnyFile);
        for (const char* name : {"dumpView", "pairList", "fileNameEdit", "startButton", "progressBar", "fileNameLabel", "pairCountLabel", "runNameLabel",
                                 "delimitersTotal", "landTilesTotal", "staticTilesTotal", "exportIdsCheck", "browseButton", "openDialog"})
            QVERIFY2(f.findChild<QObject*>(QString::fromLatin1(name)), name);
    }

    void tabOrder()
    {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        form_->dumpView->setFocus();
        QStringList order;
        for (int i = 0; i < 7; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"dumpView", "startButton", "fileNameEdit", "pairList", "browseButton", "exportIdsCheck", "dumpView"}));
    }

    // Each control at its design rectangle, then after the window grows by (dw, dh).
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QString>("anchors");  // l, t, r, b
        QTest::newRow("fileNameEdit") << "fileNameEdit" << QRect(66, 0, 409, 21) << "ltr";
        QTest::newRow("browseButton") << "browseButton" << QRect(476, 0, 30, 18) << "tr";
        QTest::newRow("dumpView") << "dumpView" << QRect(0, 24, 265, 273) << "ltb";
        QTest::newRow("pairList") << "pairList" << QRect(264, 24, 250, 273) << "trb";
        QTest::newRow("progressBar") << "progressBar" << QRect(0, 303, 514, 17) << "lrb";
        QTest::newRow("exportIdsCheck") << "exportIdsCheck" << QRect(345, 326, 169, 17) << "rb";
        QTest::newRow("startButton") << "startButton" << QRect(440, 352, 75, 25) << "rb";
        // Labels size themselves to their text: only their anchored corner is fixed.
        QTest::newRow("fileNameLabel") << "fileNameLabel" << QRect(8, 5, 0, 0) << "lt";
        QTest::newRow("pairCountLabel") << "pairCountLabel" << QRect(8, 328, 0, 0) << "lb";
        QTest::newRow("delimitersTotal") << "delimitersTotal" << QRect(8, 344, 0, 0) << "lb";
        QTest::newRow("landTilesTotal") << "landTilesTotal" << QRect(8, 360, 0, 0) << "lb";
        QTest::newRow("staticTilesTotal") << "staticTilesTotal" << QRect(8, 376, 0, 0) << "lb";
        QTest::newRow("runNameLabel") << "runNameLabel" << QRect(488, 384, 20, 0) << "rb";
    }
    void layout()
    {
        QFETCH(QString, name);
        QFETCH(QRect, design);
        QFETCH(QString, anchors);
        auto* w = form_->findChild<QWidget*>(name);
        QVERIFY(w);
        const auto check = [&](int dw, int dh) {
            QRect expected = design;
            const bool l = anchors.contains('l'), r = anchors.contains('r');
            const bool t = anchors.contains('t'), b = anchors.contains('b');
            if (l && r)
                expected.setWidth(design.width() + dw);
            else if (r)
                expected.translate(dw, 0);
            if (t && b)
                expected.setHeight(design.height() + dh);
            else if (b)
                expected.translate(0, dh);
            const QRect actual = w->geometry();
            if (dynamic_cast<app::AutoSizeLabel*>(w)) {
                QCOMPARE(actual.y(), expected.y());
                if (name == QLatin1String("runNameLabel"))  // grows to the left: the right edge stays
                    QCOMPARE(actual.x() + actual.width(), expected.x() + expected.width());
                else
                    QCOMPARE(actual.x(), expected.x());
                QCOMPARE(actual.size(), w->sizeHint());
            } else {
                QCOMPARE(actual, expected);
            }
        };
        check(0, 0);
        form_->resize(514 + 120, 398 + 70);
        QTRY_COMPARE(form_->size(), QSize(634, 468));
        check(120, 70);
        form_->resize(514, 398);
        QTRY_COMPARE(form_->size(), QSize(514, 398));
        check(0, 0);
    }

    // A long file name grows runNameLabel to the left from its right edge.
    void fileLabelGrowsLeft()
    {
        form_->fileNameEdit->setText(small_);
        startRun(*form_);
        QCOMPARE(form_->runNameLabel->text(), small_);
        QCOMPARE(form_->runNameLabel->geometry().right(), 488 + 20 - 1);
        QVERIFY(form_->runNameLabel->width() > 100);
    }

    // The window's run equals the command line's: dump, list, totals; the bar ends full.
    void runEndToEnd()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        QSignalSpy values(f.progressBar, &QProgressBar::valueChanged);
        startRun(f);
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {sample_}));
        const QStringList summary =
            run(QStringLiteral(FACETDUMP_PATH), {QStringLiteral("--no-dump"), QStringLiteral("--summary"), sample_});
        QCOMPARE((QStringList{f.pairCountLabel->text(), f.delimitersTotal->text(), f.landTilesTotal->text(), f.staticTilesTotal->text()}), summary);
        QCOMPARE(f.runNameLabel->text(), sample_);

        const QStringList rows = listRows(f);
        QVERIFY(rows.size() > 10);
        QCOMPARE(f.pairCountLabel->text(), QStringLiteral("2D <-> UOKR IDs : %1").arg(rows.size()));
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].section('/', 0, 0).toInt() > rows[i].section('/', 0, 0).toInt());

        const qint64 size = QFileInfo(sample_).size();
        QCOMPARE(f.progressBar->maximum(), int(size));
        QCOMPARE(f.progressBar->value(), int(size));
        // The bar is set only when its picture can change, not once per record.
        QVERIFY(values.size() < 4200);

        // The same file again: the same dump and list; the bar starts again from 0.
        values.clear();
        startRun(f);
        QCOMPARE(values.first().first().toInt(), 0);
        QCOMPARE(f.progressBar->value(), int(size));
        QCOMPARE(listRows(f), rows);
    }

    // First wins, numeric descending order; a run without land tiles empties the count.
    void smallRunAndEmptyingRun()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(small_);
        startRun(f);
        QCOMPARE(listRows(f), (QStringList{"168/3", "3/1"}));
        QCOMPARE(f.pairCountLabel->text(), QStringLiteral("2D <-> UOKR IDs : 2"));
        QCOMPARE(f.delimitersTotal->text(), QStringLiteral("Delimiters : 1"));
        QCOMPARE(f.landTilesTotal->text(), QStringLiteral("Land Tiles : 3"));
        QCOMPARE(f.dumpView->lineText(13), QStringLiteral("Z = -1"));

        f.fileNameEdit->setText(write(QStringLiteral("header.dat"), bytes({1, 2, 3})));
        startRun(f);
        QCOMPARE(dumpLines(f), (QStringList{"Facet = 1", "First type = 2", "Second type = 3", "Block = 770",
                                            "---------------------"}));
        QCOMPARE(f.pairList->model()->rowCount(), 0);
        QCOMPARE(f.pairCountLabel->text(), QStringLiteral("2D <-> UOKR IDs : 0"));
        QCOMPARE((QStringList{f.delimitersTotal->text(), f.landTilesTotal->text(), f.staticTilesTotal->text()}),
                 (QStringList{"Delimiters : 0", "Land Tiles : 0", "Static Tiles : 0"}));
        QCOMPARE(f.progressBar->value(), f.progressBar->maximum());
    }

    void missingFile_data()
    {
        QTest::addColumn<QString>("name");
        QTest::newRow("missing") << QStringLiteral("no such facet.dat");
        QTest::newRow("folder") << QStringLiteral(".");
        QTest::newRow("empty name") << QString();
    }
    void missingFile()
    {
        QFETCH(QString, name);
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(small_);
        startRun(f);
        const QStringList dump = dumpLines(f);
        const QStringList labels{f.pairCountLabel->text(), f.runNameLabel->text(), f.delimitersTotal->text()};
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(name);
        startRun(f);
        QCOMPARE(boxes_.messages, QStringList{QStringLiteral("File : %1 do not exist!").arg(name)});
        QVERIFY(boxes_.errors.isEmpty());
        QCOMPARE(dumpLines(f), dump);
        QCOMPARE((QStringList{f.pairCountLabel->text(), f.runNameLabel->text(), f.delimitersTotal->text()}), labels);
        QCOMPARE(f.progressBar->value(), f.progressBar->maximum());
        QVERIFY(!QFile::exists(idsPath()));
    }

    // An I/O error is shown in the error dialog; what was read stays; no export.
    void ioError_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<int>("lines");
        QTest::newRow("empty file") << QByteArray() << 0;
        QTest::newRow("ends after a record") << smallFile.left(9) << 11;
        QTest::newRow("ends inside a delimiter") << smallFile.left(29) << 26;
    }
    void ioError()
    {
        QFETCH(QByteArray, content);
        QFETCH(int, lines);
        app::MainWindow& f = *form_;
        QFile::remove(idsPath());
        QFile old(idsPath());
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        f.exportIdsCheck->setChecked(true);
        const QString name = write(QStringLiteral("broken.dat"), content);
        f.fileNameEdit->setText(name);
        startRun(f);
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("Read beyond end of file.")});
        QCOMPARE(f.runNameLabel->text(), name);
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t(lines));
        QCOMPARE(f.delimitersTotal->text(), QStringLiteral("Delimiters :"));
        QCOMPARE(readAll(idsPath()), QByteArray("old"));
        QVERIFY(!f.running());
    }

    void exportOnOffReplaced()
    {
        app::MainWindow& f = *form_;
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const QByteArray first = readAll(idsPath());
        QVERIFY(first.startsWith("2D graphics / KR graphics\r\n"));
        QCOMPARE(first.toStdString(), idpairs::formatIds(f.pairModel().list()));

        f.fileNameEdit->setText(small_);
        startRun(f);
        QCOMPARE(readAll(idsPath()), QByteArray("2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n"));

        f.exportIdsCheck->setChecked(false);
        f.fileNameEdit->setText(sample_);
        startRun(f);
        QCOMPARE(readAll(idsPath()), QByteArray("2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n"));
    }

    // A failed export is shown in the error dialog; the dump and the list keep the run's result.
    void exportFailure()
    {
        app::MainWindow& f = *form_;
        f.setExportFolder(dir_.filePath(QStringLiteral("no such folder")));
        f.exportIdsCheck->setChecked(true);
        f.fileNameEdit->setText(small_);
        startRun(f);
        // The error's text, then the file's path.
        const QString path = QLatin1Char('\n') + QDir::toNativeSeparators(idsPath());
#ifdef Q_OS_WIN
        // Windows tells a missing folder (ERROR_PATH_NOT_FOUND) from a missing file.
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("Invalid filename.") + path});
#else
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("File not found.") + path});
#endif
        QCOMPARE(listRows(f), (QStringList{"168/3", "3/1"}));
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t{30});
        QVERIFY(!f.running());
    }

    // While a run goes on, whenever the bar moves or the window handles its input, the new
    // rows stay out of the list until its batch ends, the dump shows only the header's lines
    // (the rest when the run ends), and the pair count is that of the list.
    void batchStateDuringTheRun()
    {
        app::MainWindow& f = *form_;
        const QString file = dir_.filePath(QStringLiteral("large.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 512"), file));
        f.fileNameEdit->setText(file);
        int handled = 0;
        int inBatch = 0;
        QStringList wrong;
        QTimer probe;
        const auto look = [&] {
            if (!f.running() || f.pairModel().list().empty() || f.progressBar->value() == f.progressBar->maximum())
                return;
            ++handled;
            const std::uint64_t shownLines = f.dumpView->lineAt(INT_MAX) + 1;
            inBatch += shownLines == 5;
            const QString count = QStringLiteral("2D <-> UOKR IDs : %1").arg(f.pairModel().list().size());
            if (f.pairList->model()->rowCount() != 0 || f.pairCountLabel->text() != count || shownLines != 5)
                wrong << QStringLiteral("seen %1: %2 rows, %3, %4 lines")
                             .arg(handled)
                             .arg(f.pairList->model()->rowCount())
                             .arg(f.pairCountLabel->text())
                             .arg(shownLines);
        };
        connect(&probe, &QTimer::timeout, &f, look);
        const QMetaObject::Connection moved = connect(f.progressBar, &QProgressBar::valueChanged, &f, look);
        probe.start(0);
        startRun(f);
        probe.stop();
        disconnect(moved);
        QVERIFY(inBatch > 0);
        QCOMPARE(wrong.join(QStringLiteral("; ")), QString());
        QVERIFY(f.dumpView->lineCount() > 5);
        QVERIFY(f.pairList->model()->rowCount() > 0);
        QCOMPARE(f.progressBar->value(), f.progressBar->maximum());
    }

    // The dump's lines are read from its file when they are shown. A file replaced by a
    // rename still shows the run's lines (its open handle reads them); a file rewritten in
    // place shows one line that says so, never the new bytes as the run's, while the list
    // and the totals stay the run's.
    void fileChangedAfterRun()
    {
        namespace fs = std::filesystem;
        app::MainWindow& f = *form_;
        const QString file = dir_.filePath(QStringLiteral("changing.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 2 --seed 3"), file));
        f.fileNameEdit->setText(file);
        startRun(f);
        const QStringList lines = dumpLines(f);
        QCOMPARE(lines, run(QStringLiteral(FACETDUMP_PATH), {file}));

        QVERIFY(facetgen(QStringLiteral("--blocks 2 --seed 4"), file + QStringLiteral(".new")));
        // Windows may refuse to replace a file that is open, even shared for deleting: the
        // run's file then stays until the dump lets it go.
        std::error_code ec;
        fs::rename(fs::path(file.toStdString() + ".new"), fs::path(file.toStdString()), ec);
        QCOMPARE(dumpLines(f), lines);
        if (ec) {
            f.clearDump();
            fs::rename(fs::path(file.toStdString() + ".new"), fs::path(file.toStdString()));
        }

        startRun(f);
        // The first land tile's lines: only the first stretch of lines is read.
        const QString z = f.dumpView->lineText(7), kr = f.dumpView->lineText(8);
        const std::uint64_t count = f.dumpView->lineCount();
        const QStringList rows = listRows(f);
        const QString landTiles = f.landTilesTotal->text();
        QFile bytes(file);
        QVERIFY(bytes.open(QIODevice::ReadWrite));
        QByteArray data = bytes.readAll();
        // The first land tile's Z and KR graphic: other values, the same records.
        data[3] = static_cast<char>(data[3] ^ 0x5A);
        data[4] = static_cast<char>(data[4] ^ 0x5A);
        QVERIFY(bytes.seek(0));
        QCOMPARE(bytes.write(data), data.size());
        bytes.close();
        // A rewrite within the file system's clock tick may keep the time: moved on.
        fs::last_write_time(file.toStdString(), fs::last_write_time(file.toStdString()) + std::chrono::seconds(2));
        f.dumpView->setTopLine(f.dumpView->lineCount() / 2);
        f.dumpView->repaint();
        const QString notice = file + QStringLiteral(" has changed since it was read: press Start to read it again");
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t{1});
        QCOMPARE(dumpLines(f), QStringList{notice});
        // The view starts over with the one line once it has painted.
        QTRY_COMPARE(f.dumpView->verticalScrollBar()->maximum(), 0);
        QCOMPARE(f.dumpView->topLine(), std::uint64_t{0});
        QCOMPARE(listRows(f), rows);
        QCOMPARE(f.landTilesTotal->text(), landTiles);
        // Start reads it again.
        startRun(f);
        const QStringList again = dumpLines(f);
        QCOMPARE(again, run(QStringLiteral(FACETDUMP_PATH), {file}));
        QCOMPARE(std::uint64_t(again.size()), count);
        QVERIFY(again[7] != z && again[8] != kr);
    }

    // A Start pressed during a run is ignored: one run, not a run inside a run.
    void startDuringRunIgnored()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        bool pressedDuringRun = false;
        QTimer::singleShot(0, &f, [&] {
            pressedDuringRun = f.running();
            QTest::mouseClick(f.startButton, Qt::LeftButton);
        });
        startRun(f);
        QVERIFY(pressedDuringRun);
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {sample_}));
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
    }

    // A close asked for during a run stops it, without export, and closes the window once
    // the run has ended.
    void closeDuringRun()
    {
        app::MainWindow& f = *form_;
        const QString file = dir_.filePath(QStringLiteral("large.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 512"), file));
        f.fileNameEdit->setText(file);
        exportIntoOwnFolder(f);
        f.exportIdsCheck->setChecked(true);
        bool stillOpen = false;
        f.start();
        QVERIFY(f.running());
        f.close();
        stillOpen = f.isVisible();
        QVERIFY(waitForRun(f));
        QVERIFY(stillOpen);
        QVERIFY(!f.isVisible());
        QVERIFY(!QFile::exists(idsPath()));
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
    }

    // The platform's boxes: the exact title, text, icon and one OK button that Esc answers.
    void platformMessageBoxes_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("icon");
        QTest::addColumn<QString>("text");
        QTest::newRow("missing file") << "nothing.dat" << int(QMessageBox::NoIcon) << "File : nothing.dat do not exist!";
        QTest::newRow("I/O error") << "empty.dat" << int(QMessageBox::Critical) << "Read beyond end of file.";
    }
    void platformMessageBoxes()
    {
        QFETCH(QString, name);
        QFETCH(int, icon);
        QFETCH(QString, text);
        app::setMessageBoxes(nullptr);
        write(QStringLiteral("empty.dat"), {});
        // The names are relative to the test's folder; the later tests run from where they started.
        const QString startedIn = QDir::currentPath();
        const auto back = qScopeGuard([&] { QDir::setCurrent(startedIn); });
        QDir::setCurrent(dir_.path());
        form_->fileNameEdit->setText(name);
        QString title, shown;
        int shownIcon = -1;
        qsizetype buttons = 0;
        QTimer answer;  // answers the box as soon as it is up
        connect(&answer, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box)
                return;
            answer.stop();
            title = box->windowTitle();
            shown = box->text();
            shownIcon = int(box->icon());
            buttons = box->buttons().size();
            QTest::keyClick(box, Qt::Key_Escape);
        });
        answer.start(10);
        QTest::mouseClick(form_->startButton, Qt::LeftButton);
        QVERIFY(waitForRun(*form_));
        QCOMPARE(title, QStringLiteral("Velmirak 1.4"));
        QCOMPARE(shown, text);
        QCOMPARE(shownIcon, icon);
        QCOMPARE(buttons, qsizetype{1});
    }

    void progressScale_data()
    {
        QTest::addColumn<qulonglong>("size");
        QTest::addColumn<int>("maximum");
        QTest::newRow("empty") << qulonglong{0} << 1;
        QTest::newRow("small") << qulonglong{1000} << 1000;
        QTest::newRow("int max") << qulonglong{INT_MAX} << INT_MAX;
        QTest::newRow("past int") << qulonglong{INT_MAX} + 1 << (1 << 30);
        QTest::newRow("1 TB") << (qulonglong{1} << 40) << (1 << 30);
    }
    void progressScale()
    {
        QFETCH(qulonglong, size);
        QFETCH(int, maximum);
        const app::ProgressScale scale(size);
        QCOMPARE(scale.maximum(), maximum);
        QCOMPARE(scale.value(0), 0);
        if (size > 0) {
            QCOMPARE(scale.value(size), maximum);
            QVERIFY(std::abs(scale.value(size / 2) - maximum / 2) <= 1);
        }
    }

    // A named pipe with no writer reads as empty at once; the window does not wait for one.
    void namedPipeDoesNotFreeze()
    {
#ifdef _WIN32
        QSKIP("named pipes in the file system (mkfifo) are POSIX only");
#else
        app::MainWindow& f = *form_;
        const QString pipe = dir_.filePath(QStringLiteral("facet.pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        f.fileNameEdit->setText(pipe);
        ::alarm(60);  // a window that waits is ended, and the test with it
        startRun(f);
        ::alarm(0);
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("Read beyond end of file.")});
        QVERIFY(!f.running());
        QFile::remove(pipe);
#endif
    }

private:
    void prepareForm(app::MainWindow& form) override { exportIntoOwnFolder(form); }

    QString sample_;
    QString small_;
};

QTEST_MAIN(FormTest)
#include "form_test.moc"
