// The window's controls: browsing and dropping a file, Enter on a button, the focus marks,
// the ID list (editing a caption, copying pairs, a row's tooltip).
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "form_fixture.h"
#include "small_file.h"

#include "idpairs/ids_file.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeView>

class ControlsTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        small_ = write(QStringLiteral("small.dat"), smallFile);
    }

    void browse()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(QStringLiteral("kept.dat"));
        QTimer::singleShot(0, f.openDialog, [&] { f.openDialog->reject(); });
        f.browse();
        QCOMPARE(f.fileNameEdit->text(), QStringLiteral("kept.dat"));

        const QString chosen = dir_.filePath(QStringLiteral("not yet there.dat"));
        QTimer::singleShot(0, f.openDialog, [&] {
            // The user types the full name of a file that does not exist yet.
            auto* name = f.openDialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            if (!name) {
                f.openDialog->reject();
                return;
            }
            name->setText(chosen);
            QTest::keyClick(name, Qt::Key_Return);
        });
        f.browse();
        QCOMPARE(f.fileNameEdit->text(), QDir::toNativeSeparators(chosen));
        // The next browse opens where this one ended.
        QCOMPARE(QDir(app::settings::browseFolder()), QDir(dir_.path()));
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t{0});  // browsing does not run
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
        QCOMPARE(form_->fileNameEdit->text(), QDir::toNativeSeparators(small_));
        // The file is read once the drop is over.
        QCOMPARE(form_->dumpView->lineCount(), std::uint64_t{0});
        QTRY_VERIFY(form_->dumpView->lineCount() > 0);
        QCOMPARE(form_->runNameLabel->text(), QDir::toNativeSeparators(small_));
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
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(small_);
        f.startButton->setFocus();
        QTest::keyClick(f.startButton, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QVERIFY(waitForRun(f));
        QCOMPARE(listRows(f), (QStringList{"168/3", "3/1"}));

        QSignalSpy browsed(f.browseButton, &QPushButton::clicked);
        QTimer::singleShot(0, f.openDialog, [&] { f.openDialog->reject(); });
        f.browseButton->setFocus();
        QTest::keyClick(f.browseButton, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QCOMPARE(browsed.count(), 1);
        QVERIFY(boxes_.messages.isEmpty() && boxes_.errors.isEmpty());
    }

    // At start the focus is in the dump, the first in the tab order; the dump and the list
    // each draw a frame in the style's focus colour while they hold the focus, and only then.
    void focusMark()
    {
        app::MainWindow& f = *form_;
        f.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&f));
        QCOMPARE(QApplication::focusWidget(), static_cast<QWidget*>(f.dumpView));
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
        QCOMPARE(marked(f.dumpView), 4);
        QCOMPARE(marked(f.pairList), 0);
        QTest::keyClick(f.dumpView, Qt::Key_Tab);  // Start
        QCOMPARE(marked(f.dumpView), 0);
        f.pairList->setFocus(Qt::TabFocusReason);
        QCOMPARE(marked(f.pairList), 4);
        QCOMPARE(marked(f.dumpView), 0);
        // It follows the view's size.
        f.resize(f.width() + 40, f.height() + 30);
        QCOMPARE(marked(f.pairList), 4);
    }

    // The first column can be edited and the list's index follows; headers do not sort.
    void listEditAndHeader()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(small_);
        startRun(f);
        QAbstractItemModel* model = f.pairList->model();
        QVERIFY(!(model->flags(model->index(0, 1)) & Qt::ItemIsEditable));
        QVERIFY(!model->setData(model->index(0, 1), QStringLiteral("5")));
        QVERIFY(model->setData(model->index(1, 0), QStringLiteral("900")));
        QCOMPARE(f.pairModel().list().find("900"), std::size_t{1});
        QCOMPARE(f.pairModel().list().find("3"), idpairs::PairList::npos);
        QTest::mouseClick(f.pairList->header()->viewport(), Qt::LeftButton, {},
                          QPoint(f.pairList->header()->sectionPosition(0) + 10, 5));
        QCOMPARE(listRows(f), (QStringList{"168/3", "900/1"}));
    }

    // Ctrl+C and the context menu's "Copy" copy the selected rows, "Copy all pairs" the
    // whole list with its heading, all as lines of IDs.txt.
    void copyPairs()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(small_);
        startRun(f);
        const auto action = [&](const QString& text) {
            for (QAction* a : f.pairListMenu->actions())
                if (a->text() == text)
                    return a;
            return static_cast<QAction*>(nullptr);
        };
        QAction* copy = action(QStringLiteral("Copy"));
        QAction* copyAll = action(QStringLiteral("Copy all pairs"));
        QVERIFY(copy && copyAll);
        QClipboard* clipboard = QGuiApplication::clipboard();

        f.pairList->setFocus();
        f.pairList->setCurrentIndex(f.pairList->model()->index(1, 1));
        clipboard->clear();
        QTest::keyClick(f.pairList, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(clipboard->text(), QStringLiteral("3 / 1\r\n"));

        f.pairList->setCurrentIndex(f.pairList->model()->index(0, 0));
        clipboard->clear();
        copy->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("168 / 3\r\n"));

        copyAll->trigger();
        QCOMPARE(clipboard->text(), QStringLiteral("2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n"));
    }

    // A row's tooltip counts the land tiles of its 2D ID by UOKR ID, as --conflicts does.
    void pairsBehindARow()
    {
        app::MainWindow& f = *form_;
        // 168 with UOKR 3 (listed, first met) on three land tiles and with 7 on two; 9 only with 1.
        QByteArray content = bytes({0, 0, 0});
        const std::initializer_list<std::pair<int, int>> tiles{{3, 168}, {7, 168}, {7, 168}, {1, 9}, {3, 168}, {3, 168}};
        for (const auto& [kr, uo] : tiles)
            content += bytes({0, kr, 0, 0, uo, 9, 0, 0});
        const QString file = write(QStringLiteral("conflict.dat"), content);
        f.fileNameEdit->setText(file);
        startRun(f);
        QVERIFY(boxes_.errors.isEmpty());
        QCOMPARE(listRows(f), (QStringList{"168/3", "9/1"}));
        const auto tip = [&](int row) { return f.pairList->model()->index(row, 0).data(Qt::ToolTipRole).toString(); };
        QCOMPARE(tip(0), QStringLiteral("2D ID 168: 5 land tiles with 2 UOKR IDs\n"
                                        "UOKR ID 3: 3 land tiles (listed)\nUOKR ID 7: 2 land tiles"));
        QCOMPARE(tip(1), QStringLiteral("2D ID 9: 1 land tile, all with UOKR ID 1"));
        QCOMPARE(f.pairList->model()->index(0, 1).data(Qt::ToolTipRole).toString(), tip(0));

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
        f.fileNameEdit->setText(small_);
        startRun(f);
        QCOMPARE(tip(0), QStringLiteral("2D ID 168: 2 land tiles with 2 UOKR IDs\n"
                                        "UOKR ID 3: 1 land tile (listed)\nUOKR ID 7: 1 land tile"));
        QCOMPARE(tip(1), QStringLiteral("2D ID 3: 1 land tile, all with UOKR ID 1"));
    }

private:
    void prepareForm(app::MainWindow& form) override { exportIntoOwnFolder(form); }

    QString small_;
};

QTEST_MAIN(ControlsTest)
#include "controls_test.moc"
