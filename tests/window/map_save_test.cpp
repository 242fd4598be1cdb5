// Saving the dump and the map window: the saved bytes are facetdump's output, the map's
// pixels and PNG files are facetdump's pictures, a click on the map selects the tile's line.
#include "form_fixture.h"

#include "app/map_window.h"

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QProgressDialog>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>

#include "app/fault_points.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

// Holds the save's job at each piece until released (at most 10 s, against a test that
// hangs): a cancel or a close then comes while the save goes on, however small the file and
// however slow the machine.
std::atomic<bool> saveHeld{false};
void holdSave(app::FaultPoint point)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (point == app::FaultPoint::Save && saveHeld && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
struct HeldSave {
    HeldSave()
    {
        saveHeld = true;
        app::faultHook = holdSave;
    }
    ~HeldSave()
    {
        saveHeld = false;
        app::faultHook = nullptr;
    }
    HeldSave(const HeldSave&) = delete;
    HeldSave& operator=(const HeldSave&) = delete;
};

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void writeAll(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    QCOMPARE(f.write(bytes), bytes.size());
}

// facetdump's standard output, whatever its exit status.
QByteArray facetdumpOutput(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral(FACETDUMP_PATH), args);
    if (!p.waitForFinished(60000))
        return "<timed out>";
    return p.readAllStandardOutput();
}

}  // namespace

class MapSaveTest : public FormFixture {
    Q_OBJECT

    void runFile(const QString& path)
    {
        form_->fileNameEdit->setText(path);
        startRun(*form_);
    }

    QString file(const char* name) const { return dir_.filePath(QString::fromLatin1(name)); }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        sample_ = file("facet0_0_1.dat");
        QVERIFY(facetgen(QStringLiteral("--blocks 3 --seed 7"), sample_));
        // Cut inside the second block: the run ends early with part of the tiles read.
        QByteArray bytes = readAll(sample_);
        cut_ = file("cut.dat");
        writeAll(cut_, bytes.left(bytes.size() / 2 + 1));
        QVERIFY(facetgen(QStringLiteral("--package --members 1 --blocks 1"), file("facet0.uop")));
        QVERIFY(QProcess::execute(QStringLiteral(FACETDUMP_PATH),
                                  {QStringLiteral("--no-dump"), QStringLiteral("--heightmap"), file("height.png"),
                                   QStringLiteral("--tilemap"), file("tiles.png"), sample_}) == 0);
    }

    void saveEqualsFacetdumpOutput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<bool>("completes");
        QTest::newRow("whole file") << QStringLiteral("facet0_0_1.dat") << true;
        QTest::newRow("run ends early") << QStringLiteral("cut.dat") << false;
    }
    void saveEqualsFacetdumpOutput()
    {
        QFETCH(QString, input);
        QFETCH(bool, completes);
        const QString path = dir_.filePath(input);
        runFile(path);
        QCOMPARE(boxes_.errors.size(), completes ? 0 : 1);
        const QString out = file("saved.txt");
        writeAll(out, "an older file");
        QVERIFY(saveDump(*form_, out));
        const QByteArray expected = facetdumpOutput({path});
        QVERIFY(expected.size() > 1000);
        QVERIFY(readAll(out) == expected);
        QCOMPARE(boxes_.errors.size(), completes ? 0 : 1);
    }

    // The input, by its own name or another, is refused with the command line's words; a
    // member's input is its package.
    void saveRefusesTheInput_data()
    {
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("target");
        QTest::addColumn<QString>("refused");
        const QString file = QStringLiteral("facet0_0_1.dat");
        QTest::newRow("its name") << file << file << file;
        QTest::newRow("another name") << file << QStringLiteral("sub/../facet0_0_1.dat") << file;
        QTest::newRow("a link") << file << QStringLiteral("link.dat") << file;
        QTest::newRow("a member's package") << QStringLiteral("facet0.uop/facet0_0_1.dat") << QStringLiteral("facet0.uop")
                                            << QStringLiteral("facet0.uop");
    }
    void saveRefusesTheInput()
    {
        QFETCH(QString, input);
        QFETCH(QString, target);
        QFETCH(QString, refused);
        QDir(dir_.path()).mkpath(QStringLiteral("sub"));
        // A Windows shortcut is a file of its own, not a link: only a symbolic link is tried.
        if (target == QLatin1String("link.dat") &&
            (QFile::link(sample_, file("link.dat")), !QFileInfo(file("link.dat")).isSymbolicLink()))
            QSKIP("no symbolic links here");
        runFile(dir_.filePath(input));
        QVERIFY(boxes_.errors.isEmpty());
        const QByteArray before = readAll(dir_.filePath(refused));
        QVERIFY(!saveDump(*form_, dir_.filePath(target)));
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("refusing to overwrite the input file ") + dir_.filePath(refused)});
        QVERIFY(readAll(dir_.filePath(refused)) == before);
    }

    // A Cancel in the progress dialog, or a close of the window, while the save's job writes:
    // no new file, the earlier one as it was, no message; a close then closes the window.
    void stoppedSaveKeepsTheOldFile_data()
    {
        QTest::addColumn<bool>("close");
        QTest::newRow("cancel") << false;
        QTest::newRow("close") << true;
    }
    void stoppedSaveKeepsTheOldFile()
    {
        QFETCH(bool, close);
        runFile(sample_);
        const QString out = file("kept.txt");
        writeAll(out, "an older file");
        form_->saveProgressDelay = 0;
        const HeldSave held;
        bool stopped = false;
        QTimer::singleShot(0, [&] {
            QVERIFY(form_->saving());
            if (close) {
                // The close stops the job and waits for it: the hold lets go only once the
                // stop has been asked for.
                std::thread release([] {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    saveHeld = false;
                });
                stopped = form_->close();
                release.join();
                return;
            }
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* progress = qobject_cast<QProgressDialog*>(w)) {
                    QTest::mouseClick(progress->findChild<QPushButton*>(), Qt::LeftButton);
                    stopped = progress->wasCanceled();
                }
            saveHeld = false;
        });
        if (close) {
            QVERIFY(form_->saveDumpTo(out));
            QTRY_VERIFY(stopped);
            QVERIFY(!form_->saving());
            QVERIFY(!form_->isVisible());
            QTRY_VERIFY(form_->findChildren<QProgressDialog*>().isEmpty());
        } else {
            QVERIFY(!saveDump(*form_, out));
            QVERIFY(stopped);
        }
        QVERIFY(boxes_.errors.isEmpty());
        QCOMPARE(readAll(out), QByteArray("an older file"));
        QCOMPARE(QDir(dir_.path()).entryList({QStringLiteral("*.tmp")}, QDir::Files | QDir::Hidden), QStringList());
    }

    // The map's pixels are those of facetdump's pictures, and Ctrl+S writes the same PNG file,
    // in one pass over the file or, its memory bounded below the picture's pixels, several.
    void mapIsTheCommandLinesPicture_data()
    {
        QTest::addColumn<bool>("tileColours");
        QTest::addColumn<QString>("png");
        QTest::addColumn<std::size_t>("memory");
        const std::size_t all = ~std::size_t{0};
        QTest::newRow("height shading") << false << QStringLiteral("height.png") << all;
        QTest::newRow("tile map") << true << QStringLiteral("tiles.png") << all;
        // A band of 5 rows of 192 pixels: 13 passes for the heights, 32 for the tile map.
        QTest::newRow("height shading in bands") << false << QStringLiteral("height.png") << std::size_t{5 * 192};
        QTest::newRow("tile map in bands") << true << QStringLiteral("tiles.png") << std::size_t{5 * 192};
    }
    void mapIsTheCommandLinesPicture()
    {
        QFETCH(bool, tileColours);
        QFETCH(QString, png);
        QFETCH(std::size_t, memory);
        runFile(sample_);
        form_->showMap();
        app::MapWindow* map = form_->mapWindow();
        QVERIFY(map);
        QCOMPARE(map->windowTitle(), QStringLiteral("Map \u2014 facet0_0_1.dat"));
        map->setTileColours(tileColours);
        const QImage expected = QImage(dir_.filePath(png)).convertToFormat(QImage::Format_ARGB32_Premultiplied);
        QVERIFY(!expected.isNull());
        QCOMPARE(map->view()->image().size(), QSize(3 * 64, 64));
        QVERIFY(map->view()->image() == expected);

        const QString saved = file("map.png");
        app::MapWindow::limitMemoryForTests(memory);
        const bool savedOk = map->savePictureTo(saved);
        app::MapWindow::limitMemoryForTests(~std::size_t{0});
        QVERIFY(savedOk);
        QVERIFY(readAll(saved) == readAll(dir_.filePath(png)));
        QVERIFY(!map->savePictureTo(sample_));
        QCOMPARE(boxes_.errors, QStringList{QStringLiteral("refusing to overwrite the input file ") + sample_});
    }

    // Hovering a tile names it in the status line; a click selects its line in the dump.
    void hoverAndClick_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<QPoint>("pixel");
        QTest::newRow("first tile") << 4.0 << QPoint(0, 0);
        QTest::newRow("zoomed in, far column") << 16.0 << QPoint(130, 37);
        QTest::newRow("whole map") << 0.0 << QPoint(191, 63);
    }
    void hoverAndClick()
    {
        QFETCH(double, zoom);
        QFETCH(QPoint, pixel);
        runFile(sample_);
        form_->showMap();
        app::MapWindow* map = form_->mapWindow();
        QVERIFY(QTest::qWaitForWindowExposed(map));
        app::MapView* view = map->view();
        if (zoom == 0)
            view->fit();
        else
            view->setZoom(zoom, QPointF(0, 0));
        // Scrolled so that the pixel is in the middle, as far as the map goes.
        view->horizontalScrollBar()->setValue(static_cast<int>(pixel.x() * view->zoom()) - view->viewport()->width() / 2);
        view->verticalScrollBar()->setValue(static_cast<int>(pixel.y() * view->zoom()) - view->viewport()->height() / 2);
        QVERIFY(view->viewport()->rect().contains(view->placeOf(pixel).toPoint()));
        const QPoint at = (view->placeOf(pixel) + QPointF(view->zoom() / 2, view->zoom() / 2)).toPoint();
        QCOMPARE(view->pixelAt(at), std::optional<QPoint>(pixel));

        const QStringList lines = dumpLines(*form_);
        const QString block = QStringLiteral("Block X = %1, Y = %2").arg(pixel.x()).arg(pixel.y());
        const qsizetype line = lines.indexOf(block);
        QVERIFY(line >= 0);
        // A move sent as an event: QTest::mouseMove moves the system's cursor, which Qt's
        // minimal platform (the Windows tests under wine) does not have.
        QMouseEvent move(QEvent::MouseMove, QPointF(at), view->viewport()->mapToGlobal(QPointF(at)), Qt::NoButton,
                         Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(view->viewport(), &move);
        QCOMPARE(map->statusBar()->currentMessage(),
                 block + QStringLiteral("   ") + lines[line + 2] + QStringLiteral("   ") + lines[line + 4] +
                     QStringLiteral("   ") + lines[line + 3]);
        QVERIFY(lines[line + 4].startsWith(QStringLiteral("UOGraphic = ")));

        QTest::mouseClick(view->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        QVERIFY(form_->dumpView->hasSelection());
        QCOMPARE(form_->dumpView->selectionFirst(), std::uint64_t(line));
        QCOMPARE(form_->dumpView->selectionLast(), std::uint64_t(line));
        QVERIFY(form_->dumpView->topLine() <= std::uint64_t(line));
        QVERIFY(std::uint64_t(line) < form_->dumpView->topLine() + form_->dumpView->linesPerPage());
    }

    // Opened during a run, the map waits for its end; after a failed run it shows the tiles
    // read and says that the run ended early.
    void mapWaitsForTheRun()
    {
        bool waitedDuringRun = false;
        QTimer::singleShot(0, [&] {
            form_->showMap();
            waitedDuringRun = form_->running() && form_->mapWindow()->waiting();
        });
        runFile(cut_);
        QVERIFY(waitedDuringRun);
        app::MapWindow* map = form_->mapWindow();
        QVERIFY(!map->waiting());
        const QImage image = map->view()->image();
        QVERIFY(!image.isNull());
        QVERIFY(image.width() < 3 * 64);
        const QString note = map->findChild<QLabel*>(QStringLiteral("MapNote"))->text();
        QVERIFY2(note.contains(QStringLiteral("The run ended early")), qPrintable(note));
    }

private:
    QString sample_;
    QString cut_;
};

QTEST_MAIN(MapSaveTest)
#include "map_save_test.moc"
