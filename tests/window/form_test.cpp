// The main window: start state, layout and anchors, the Start command end to end, its
// message boxes, the export, yields during a run, browsing and dropping a file.
#include "app/hlavni.h"
#include "app/message_boxes.h"
#include "form_fixture.h"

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

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

#include <climits>
#include <memory>

namespace {

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray b;
    for (int v : values)
        b.append(static_cast<char>(v));
    return b;
}

// Header 00 05 00, land tile (Z 0, KR 3, UO 168), pair (0,0), land tile (Z -1, KR 1, UO 3),
// pair (0,0), land tile (Z 2, KR 7, UO 168), pair (1,4): delimiter, last pair.
const QByteArray smallFile = bytes({0, 5, 0, 0, 3, 0, 0, 168, 9, 0, 0, 0xFF, 1, 0, 0, 3, 9, 0, 0, 2, 7, 0, 0, 168,
                                    9, 1, 4, 2, 0x10, 0, 9, 0, 0});

QStringList listRows(const TForm1& form)
{
    QStringList rows;
    const auto* model = form.Seznam->model();
    for (int r = 0; r < model->rowCount(); ++r)
        rows << model->index(r, 0).data().toString() + QLatin1Char('/') + model->index(r, 1).data().toString();
    return rows;
}

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

}  // namespace

class FormTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        sample_ = dir_.filePath(QStringLiteral("facet0_0_1.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 1"), sample_));
        small_ = write(QStringLiteral("small.dat"), smallFile);
    }

    void startState()
    {
        TForm1& f = *form_;
        QCOMPARE(f.windowTitle(), QStringLiteral("Velmirak 1.4"));
        QCOMPARE(f.size(), QSize(514, 398));
        const QPoint offCentre = f.frameGeometry().center() - f.screen()->availableGeometry().center();
        QVERIFY2(offCentre.manhattanLength() <= 2, "centred on the screen");
        QCOMPARE(f.Cesta->text(), QStringLiteral("facet0_0_1.dat"));
        QCOMPARE(f.Memo->lineCount(), std::uint64_t{0});
        QCOMPARE(f.Seznam->model()->rowCount(), 0);
        QCOMPARE(f.Seznam->model()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("2D Client ID"));
        QCOMPARE(f.Seznam->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("UOKR ID"));
        QCOMPARE(f.Seznam->header()->sectionSize(0), 100);
        QCOMPARE(f.Seznam->header()->sectionSize(1), 100);
        QVERIFY(!f.CheckBox1->isChecked());
        QCOMPARE(f.CheckBox1->text(), QStringLiteral("Write 2D <-> UOKR IDs to file"));
        QCOMPARE(f.Button1->text(), QStringLiteral("..."));
        QCOMPARE(f.TlGo->text(), QStringLiteral("Start"));
        const QStringList labels{f.Label1->text(), f.Label2->text(), f.Label3->text(), f.Label4->text(),
                                 f.Label5->text(), f.Label6->text()};
        QCOMPARE(labels, (QStringList{"File name :", "2D <-> UOKR IDs :", "File:", "Delimiters :", "Land Tiles :",
                                      "Static Tiles :"}));
        QCOMPARE(f.Label3->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(f.Label1->layoutDirection(), Qt::LeftToRight);
        QCOMPARE(f.ProgressBar->minimum(), 0);
        QCOMPARE(f.ProgressBar->maximum(), 100);
        QCOMPARE(f.ProgressBar->value(), 0);
        QCOMPARE(f.ProgressBar->focusPolicy(), Qt::NoFocus);
        QCOMPARE(f.Open->windowTitle(), QStringLiteral("Please select unpacked DAT file from FacetX.uop"));
        QCOMPARE(f.Open->nameFilters(),
                 (QStringList{QStringLiteral("Unpacked (DAT) (*.dat)"), QStringLiteral("Packages (UOP) (*.uop)")}));
        QVERIFY(f.Open->testOption(QFileDialog::DontUseNativeDialog));
        QCOMPARE(f.Open->fileMode(), QFileDialog::AnyFile);
        for (const char* name : {"Memo", "Seznam", "Cesta", "TlGo", "ProgressBar", "Label1", "Label2", "Label3",
                                 "Label4", "Label5", "Label6", "CheckBox1", "Button1", "Open"})
            QVERIFY2(f.findChild<QObject*>(QString::fromLatin1(name)), name);
    }

    void tabOrder()
    {
        form_->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(form_.get()));
        form_->Memo->setFocus();
        QStringList order;
        for (int i = 0; i < 7; ++i) {
            order << QApplication::focusWidget()->objectName();
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(order, (QStringList{"Memo", "TlGo", "Cesta", "Seznam", "Button1", "CheckBox1", "Memo"}));
    }

    // Each control at its design rectangle, then after the window grows by (dw, dh).
    void layout_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QRect>("design");
        QTest::addColumn<QString>("anchors");  // l, t, r, b
        QTest::newRow("Cesta") << "Cesta" << QRect(66, 0, 409, 21) << "ltr";
        QTest::newRow("Button1") << "Button1" << QRect(476, 0, 30, 18) << "tr";
        QTest::newRow("Memo") << "Memo" << QRect(0, 24, 265, 273) << "ltb";
        QTest::newRow("Seznam") << "Seznam" << QRect(264, 24, 250, 273) << "trb";
        QTest::newRow("ProgressBar") << "ProgressBar" << QRect(0, 303, 514, 17) << "lrb";
        QTest::newRow("CheckBox1") << "CheckBox1" << QRect(345, 326, 169, 17) << "rb";
        QTest::newRow("TlGo") << "TlGo" << QRect(440, 352, 75, 25) << "rb";
        // Labels size themselves to their text: only their anchored corner is fixed.
        QTest::newRow("Label1") << "Label1" << QRect(8, 5, 0, 0) << "lt";
        QTest::newRow("Label2") << "Label2" << QRect(8, 328, 0, 0) << "lb";
        QTest::newRow("Label4") << "Label4" << QRect(8, 344, 0, 0) << "lb";
        QTest::newRow("Label5") << "Label5" << QRect(8, 360, 0, 0) << "lb";
        QTest::newRow("Label6") << "Label6" << QRect(8, 376, 0, 0) << "lb";
        QTest::newRow("Label3") << "Label3" << QRect(488, 384, 20, 0) << "rb";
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
            if (name.startsWith(QLatin1String("Label"))) {
                QCOMPARE(actual.y(), expected.y());
                if (name == QLatin1String("Label3"))  // right to left: the right edge stays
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

    // A long file name grows Label3 to the left from its right edge.
    void fileLabelGrowsLeft()
    {
        form_->Cesta->setText(small_);
        form_->TlGoClick();
        QCOMPARE(form_->Label3->text(), small_);
        QCOMPARE(form_->Label3->geometry().right(), 488 + 20 - 1);
        QVERIFY(form_->Label3->width() > 100);
    }

    // The window's run equals the command line's: dump, list, totals; the bar ends full.
    void runEndToEnd()
    {
        TForm1& f = *form_;
        f.Cesta->setText(sample_);
        QSignalSpy values(f.ProgressBar, &QProgressBar::valueChanged);
        f.TlGoClick();
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {sample_}));
        const QStringList summary =
            run(QStringLiteral(FACETDUMP_PATH), {QStringLiteral("--no-dump"), QStringLiteral("--summary"), sample_});
        QCOMPARE((QStringList{f.Label2->text(), f.Label4->text(), f.Label5->text(), f.Label6->text()}), summary);
        QCOMPARE(f.Label3->text(), sample_);

        const QStringList rows = listRows(f);
        QVERIFY(rows.size() > 10);
        QCOMPARE(f.Label2->text(), QStringLiteral("2D <-> UOKR IDs : %1").arg(rows.size()));
        for (int i = 1; i < rows.size(); ++i)
            QVERIFY(rows[i - 1].section('/', 0, 0).toInt() > rows[i].section('/', 0, 0).toInt());

        const qint64 size = QFileInfo(sample_).size();
        QCOMPARE(f.ProgressBar->maximum(), int(size));
        QCOMPARE(f.ProgressBar->value(), int(size));
        // The bar is set only when its picture can change, not once per record.
        QVERIFY(values.size() < 4200);

        // The same file again: the same dump and list; the bar starts again from 0.
        values.clear();
        f.TlGoClick();
        QCOMPARE(values.first().first().toInt(), 0);
        QCOMPARE(f.ProgressBar->value(), int(size));
        QCOMPARE(listRows(f), rows);
    }

    // First wins, numeric descending order; a run without land tiles empties the count.
    void smallRunAndEmptyingRun()
    {
        TForm1& f = *form_;
        f.Cesta->setText(small_);
        f.TlGoClick();
        QCOMPARE(listRows(f), (QStringList{"168/3", "3/1"}));
        QCOMPARE(f.Label2->text(), QStringLiteral("2D <-> UOKR IDs : 2"));
        QCOMPARE(f.Label4->text(), QStringLiteral("Delimiters : 1"));
        QCOMPARE(f.Label5->text(), QStringLiteral("Land Tiles : 3"));
        QCOMPARE(f.Memo->lineText(13), QStringLiteral("Z = -1"));

        f.Cesta->setText(write(QStringLiteral("header.dat"), bytes({1, 2, 3})));
        f.TlGoClick();
        QCOMPARE(dumpLines(f), (QStringList{"Facet = 1", "First type = 2", "Second type = 3", "Block = 770",
                                            "---------------------"}));
        QCOMPARE(f.Seznam->model()->rowCount(), 0);
        QCOMPARE(f.Label2->text(), QStringLiteral("2D <-> UOKR IDs : 0"));
        QCOMPARE((QStringList{f.Label4->text(), f.Label5->text(), f.Label6->text()}),
                 (QStringList{"Delimiters : 0", "Land Tiles : 0", "Static Tiles : 0"}));
        QCOMPARE(f.ProgressBar->value(), f.ProgressBar->maximum());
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
        TForm1& f = *form_;
        f.Cesta->setText(small_);
        f.TlGoClick();
        const QStringList dump = dumpLines(f);
        const QStringList labels{f.Label2->text(), f.Label3->text(), f.Label4->text()};
        f.CheckBox1->setChecked(true);
        f.Cesta->setText(name);
        f.TlGoClick();
        QCOMPARE(boxes_.messages, QStringList{QStringLiteral("File : %1 do not exist!").arg(name)});
        QVERIFY(boxes_.errors.isEmpty());
        QCOMPARE(dumpLines(f), dump);
        QCOMPARE((QStringList{f.Label2->text(), f.Label3->text(), f.Label4->text()}), labels);
        QCOMPARE(f.ProgressBar->value(), f.ProgressBar->maximum());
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
        TForm1& f = *form_;
        QFile::remove(idsPath());
        QFile old(idsPath());
        QVERIFY(old.open(QIODevice::WriteOnly) && old.write("old") == 3);
        old.close();
        f.CheckBox1->setChecked(true);
        const QString name = write(QStringLiteral("broken.dat"), content);
        f.Cesta->setText(name);
        f.TlGoClick();
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("Read beyond end of file.")});
        QCOMPARE(f.Label3->text(), name);
        QCOMPARE(f.Memo->lineCount(), std::uint64_t(lines));
        QCOMPARE(f.Label4->text(), QStringLiteral("Delimiters :"));
        QCOMPARE(readAll(idsPath()), QByteArray("old"));
        QVERIFY(!f.running());
    }

    void exportOnOffReplaced()
    {
        TForm1& f = *form_;
        f.CheckBox1->setChecked(true);
        f.Cesta->setText(sample_);
        f.TlGoClick();
        const QByteArray first = readAll(idsPath());
        QVERIFY(first.startsWith("2D graphics / KR graphics\r\n"));
        QCOMPARE(first.toStdString(), idpairs::formatIds(f.pairModel().list()));

        f.Cesta->setText(small_);
        f.TlGoClick();
        QCOMPARE(readAll(idsPath()), QByteArray("2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n"));

        f.CheckBox1->setChecked(false);
        f.Cesta->setText(sample_);
        f.TlGoClick();
        QCOMPARE(readAll(idsPath()), QByteArray("2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n"));
    }

    // A failed export is shown in the error dialog; the dump and the list keep the run's result.
    void exportFailure()
    {
        TForm1& f = *form_;
        f.setExportFolder(dir_.filePath(QStringLiteral("no such folder")));
        f.CheckBox1->setChecked(true);
        f.Cesta->setText(small_);
        f.TlGoClick();
        // The error's text, then the file's path.
        const QString path = QLatin1Char('\n') + QDir::toNativeSeparators(idsPath());
#ifdef Q_OS_WIN
        // Windows tells a missing folder (ERROR_PATH_NOT_FOUND) from a missing file.
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("Invalid filename.") + path});
#else
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("File not found.") + path});
#endif
        QCOMPARE(listRows(f), (QStringList{"168/3", "3/1"}));
        QCOMPARE(f.Memo->lineCount(), std::uint64_t{30});
        QVERIFY(!f.running());
    }

    // At the yields of a run the new rows stay out of the list until its batch ends, the
    // dump shows its new lines only at the last yield (after its batch), and the pair
    // count is up to date. Within the batch the window handles messages at most once a
    // millisecond, so the file is large enough for several of those.
    void yieldsShowBatchState()
    {
        TForm1& f = *form_;
        const QString file = dir_.filePath(QStringLiteral("sixteen.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 16"), file));
        f.Cesta->setText(file);
        int yields = 0;
        int inBatch = 0;
        int dumpShown = 0;
        QStringList wrong;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &f, [&] {
            if (!f.running() || f.pairModel().list().empty())
                return;
            ++yields;
            const std::uint64_t shownLines = f.Memo->lineAt(INT_MAX) + 1;
            dumpShown += shownLines == f.Memo->lineCount();
            inBatch += shownLines == 5;
            const QString count = QStringLiteral("2D <-> UOKR IDs : %1").arg(f.pairModel().list().size());
            if (f.Seznam->model()->rowCount() != 0 || f.Label2->text() != count ||
                (shownLines != 5 && shownLines != f.Memo->lineCount()))
                wrong << QStringLiteral("yield %1: %2 rows, %3, %4 lines")
                             .arg(yields)
                             .arg(f.Seznam->model()->rowCount())
                             .arg(f.Label2->text())
                             .arg(shownLines);
        });
        probe.start(0);
        f.TlGoClick();
        probe.stop();
        QVERIFY(inBatch > 0);
        QCOMPARE(wrong.join(QStringLiteral("; ")), QString());
        QCOMPARE(dumpShown, 1);
        QVERIFY(f.Seznam->model()->rowCount() > 0);
    }

    // A Start pressed at a yield is ignored: one run, not a run inside a run.
    void startAtYieldIgnored()
    {
        TForm1& f = *form_;
        f.Cesta->setText(sample_);
        bool pressedDuringRun = false;
        QTimer::singleShot(0, &f, [&] {
            pressedDuringRun = f.running();
            QTest::mouseClick(f.TlGo, Qt::LeftButton);
        });
        f.TlGoClick();
        QVERIFY(pressedDuringRun);
        QCOMPARE(dumpLines(f), run(QStringLiteral(FACETDUMP_PATH), {sample_}));
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
    }

    // A close asked for at a yield lets the run and the export finish, then closes.
    void closeDuringRun()
    {
        TForm1& f = *form_;
        f.Cesta->setText(sample_);
        f.CheckBox1->setChecked(true);
        bool stillOpen = false;
        QTimer::singleShot(0, &f, [&] {
            f.close();
            stillOpen = f.isVisible();
        });
        f.TlGoClick();
        QVERIFY(stillOpen);
        QVERIFY(!f.isVisible());
        QCOMPARE(f.ProgressBar->value(), f.ProgressBar->maximum());
        QCOMPARE(readAll(idsPath()).toStdString(), idpairs::formatIds(f.pairModel().list()));
    }

    void browse()
    {
        TForm1& f = *form_;
        f.Cesta->setText(QStringLiteral("kept.dat"));
        QTimer::singleShot(0, f.Open, [&] { f.Open->reject(); });
        f.Button1Click();
        QCOMPARE(f.Cesta->text(), QStringLiteral("kept.dat"));

        const QString chosen = dir_.filePath(QStringLiteral("not yet there.dat"));
        QTimer::singleShot(0, f.Open, [&] {
            // The user types the full name of a file that does not exist yet.
            auto* name = f.Open->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                f.Open->reject();
                return;
            }
            name->setText(chosen);
            QTest::keyClick(name, Qt::Key_Return);
        });
        f.Button1Click();
        QCOMPARE(f.Cesta->text(), QDir::toNativeSeparators(chosen));
        QCOMPARE(QDir(f.Open->directory()).absolutePath(), QDir(QCoreApplication::applicationDirPath()).absolutePath());
        QCOMPARE(f.Memo->lineCount(), std::uint64_t{0});  // browsing does not run
    }

    void dropFile()
    {
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(small_)});
        QDragEnterEvent enter(QPoint(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form_.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(100, 100), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(form_.get(), &drop);
        QCOMPARE(form_->Cesta->text(), QDir::toNativeSeparators(small_));
        QCOMPARE(form_->Memo->lineCount(), std::uint64_t{0});
    }

    // The first column can be edited and the list's index follows; headers do not sort.
    void listEditAndHeader()
    {
        TForm1& f = *form_;
        f.Cesta->setText(small_);
        f.TlGoClick();
        QAbstractItemModel* model = f.Seznam->model();
        QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("5")));
        QVERIFY(model->setData(model->index(1, 0), QStringLiteral("900")));
        QCOMPARE(f.pairModel().list().find("900"), std::size_t{1});
        QCOMPARE(f.pairModel().list().find("3"), idpairs::PairList::npos);
        QTest::mouseClick(f.Seznam->header()->viewport(), Qt::LeftButton, {},
                          QPoint(f.Seznam->header()->sectionPosition(0) + 10, 5));
        QCOMPARE(listRows(f), (QStringList{"168/3", "900/1"}));
        int compare = 0;
        f.SeznamCompare(f.Seznam, {"10", "1"}, {"9", "2"}, 0, compare);
        QCOMPARE(compare, -1);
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
        form_->Cesta->setText(name);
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
        QTest::mouseClick(form_->TlGo, Qt::LeftButton);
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

    void formDestroyReleasesDumpAndList()
    {
        QPointer<QWidget> memo = form_->Memo, list = form_->Seznam;
        form_->FormDestroy();
        QVERIFY(memo.isNull() && list.isNull());
    }

    void enterPressesAFocusedButton_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Enter") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void enterPressesAFocusedButton()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TForm1& f = *form_;
        f.Cesta->setText(small_);
        f.TlGo->setFocus();
        QTest::keyClick(f.TlGo, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(listRows(f), (QStringList{"168/3", "3/1"}));

        QSignalSpy browsed(f.Button1, &QPushButton::clicked);
        QTimer::singleShot(0, f.Open, [&] { f.Open->reject(); });
        f.Button1->setFocus();
        QTest::keyClick(f.Button1, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(browsed.count(), 1);
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
    }

    // Ctrl+C and the context menu's "Copy" copy the selected rows, "Copy all pairs" the
    // whole list with its heading, all as lines of IDs.txt.
    void copyPairs()
    {
        TForm1& f = *form_;
        f.Cesta->setText(small_);
        f.TlGoClick();
        const auto action = [&](const QString& text) {
            for (QAction* a : f.SeznamMenu->actions())
                if (a->text() == text)
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        QAction* copy = action(QStringLiteral("Copy"));
        QAction* copyAll = action(QStringLiteral("Copy all pairs"));
        QVERIFY(copy && copyAll);
        QClipboard* clipboard = QGuiApplication::clipboard();

        f.Seznam->setFocus();
        f.Seznam->setCurrentIndex(f.Seznam->model()->index(1, 1));
        clipboard->clear();
        QTest::keyClick(f.Seznam, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("3 / 1\r\n"));

        f.Seznam->setCurrentIndex(f.Seznam->model()->index(0, 0));
        clipboard->clear();
        copy->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("168 / 3\r\n"));

        copyAll->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n"));
    }

    // A named pipe with no writer reads as empty at once; the window does not wait for one.
    void namedPipeDoesNotFreeze()
    {
#ifdef _WIN32
        QSKIP("named pipes in the file system (mkfifo) are POSIX only");
#else
        TForm1& f = *form_;
        const QString pipe = dir_.filePath(QStringLiteral("facet.pipe"));
        QVERIFY(::mkfifo(QFile::encodeName(pipe).constData(), 0600) == 0);
        f.Cesta->setText(pipe);
        ::alarm(60);  // a window that waits is ended, and the test with it
        f.TlGoClick();
        ::alarm(0);
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("Read beyond end of file.")});
        QVERIFY(!f.running());
        QFile::remove(pipe);
#endif
    }

    // At start the focus is in the dump, the first in the tab order; the dump and the list
    // each draw a frame in the style's focus colour while they hold the focus, and only then.
    void focusMark()
    {
        TForm1& f = *form_;
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.Memo));
        const auto marked = [](QWidget* view) {
            const QImage image = view->grab().toImage();
            const QColor focus = view->palette().color(QPalette::Active, QPalette::Highlight);
            const int x = image.width() / 2, y = image.height() / 2;
            const QList<QPoint> edges{{x, 0}, {x, image.height() - 1}, {0, y}, {image.width() - 1, y}};
            int onEdge = 0;
            for (const QPoint& at : edges)
                onEdge += image.pixelColor(at) == focus;
            return onEdge;
        };
        QCOMPARE(marked(f.Memo), 4);
        QCOMPARE(marked(f.Seznam), 0);
        QTest::keyClick(f.Memo, Qt::Key_Tab);  // Start
        QCOMPARE(marked(f.Memo), 0);
        f.Seznam->setFocus(Qt::TabFocusReason);
        QCOMPARE(marked(f.Seznam), 4);
        QCOMPARE(marked(f.Memo), 0);
        // It follows the view's size.
        f.resize(f.width() + 40, f.height() + 30);
        QCOMPARE(marked(f.Seznam), 4);
    }

    // A row's tooltip counts the land tiles of its 2D ID by UOKR ID, as --conflicts does.
    void pairsBehindARow()
    {
        TForm1& f = *form_;
        // 168 with UOKR 3 (listed, first met) on three land tiles and with 7 on two; 9 only with 1.
        QByteArray content = bytes({0, 0, 0});
        const std::initializer_list<std::pair<int, int>> tiles{{3, 168}, {7, 168}, {7, 168}, {1, 9}, {3, 168}, {3, 168}};
        for (const auto& [kr, uo] : tiles)
            content += bytes({0, kr, 0, 0, uo, 9, 0, 0});
        const QString file = write(QStringLiteral("conflict.dat"), content);
        f.Cesta->setText(file);
        f.TlGoClick();
        QVERIFY(boxes_.errors.isEmpty());
        QCOMPARE(listRows(f), (QStringList{"168/3", "9/1"}));
        const auto tip = [&](int row) { return f.Seznam->model()->index(row, 0).data(Qt::ToolTipRole).toString(); };
        QCOMPARE(tip(0), QStringLiteral("2D ID 168: 5 land tiles with 2 UOKR IDs\n"
                                        "UOKR ID 3: 3 land tiles (listed)\nUOKR ID 7: 2 land tiles"));
        QCOMPARE(tip(1), QStringLiteral("2D ID 9: 1 land tile, all with UOKR ID 1"));
        QCOMPARE(f.Seznam->model()->index(0, 1).data(Qt::ToolTipRole).toString(), tip(0));

        // The command line's conflicts say the same.
        const QString csv = dir_.filePath(QStringLiteral("conflicts.csv"));
        QCOMPARE(QProcess::execute(QStringLiteral(FACETDUMP_PATH),
                                   {QStringLiteral("--no-dump"), QStringLiteral("--conflicts"), csv, file}),
                 0);
        QStringList rows;
        for (const QString& line : QString::fromLatin1(readAll(csv)).split(QLatin1Char('\n'), Qt::SkipEmptyParts))
            rows << line.section(QLatin1Char(','), 0, 2);
        QCOMPARE(rows, (QStringList{"2d_id,uokr_id,land_tiles", "168,3,3", "168,7,2"}));

        // The next run counts anew.
        f.Cesta->setText(small_);
        f.TlGoClick();
        QCOMPARE(tip(0), QStringLiteral("2D ID 168: 2 land tiles with 2 UOKR IDs\n"
                                        "UOKR ID 3: 1 land tile (listed)\nUOKR ID 7: 1 land tile"));
        QCOMPARE(tip(1), QStringLiteral("2D ID 3: 1 land tile, all with UOKR ID 1"));
    }

private:
    // Each test exports into a folder of its own, with no IDs.txt yet.
    void prepareForm(TForm1& form) override
    {
        form.setExportFolder(dir_.filePath(QStringLiteral("export")));
        QDir().mkpath(form.exportFolder());
        QFile::remove(idsPath());
    }
    QString write(const QString& name, const QByteArray& content)
    {
        const QString path = dir_.filePath(name);
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(content) != content.size())
            qFatal("cannot write the fixture");
        return path;
    }
    QString idsPath() const { return QDir(form_->exportFolder()).filePath(QStringLiteral("IDs.txt")); }

    QTemporaryDir dir_;
    QString sample_;
    QString small_;
};

QTEST_MAIN(FormTest)
#include "form_test.moc"
