// The map of a large dump: its overview and the parts drawn at full size from the file are
// the whole map's pixels, a tile's line is found through the dump's index, memory running
// out leaves the map as it was, and the zoom steps through round figures.
#include "form_fixture.h"

#include "app/map_window.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>

namespace {

// A facet file of n land tiles and nothing else, with Zs and 2D IDs that differ from tile
// to tile.
QByteArray landTiles(int n)
{
    QByteArray bytes("\x00\x00\x00", 3);
    for (int k = 0; k < n; ++k) {
        const auto uo = static_cast<std::uint16_t>(k * 7919);
        const char tile[8] = {static_cast<char>(k * 37), 1, 0, static_cast<char>(uo >> 8), static_cast<char>(uo), 0, 0, 0};
        bytes.append(tile, sizeof tile);
    }
    return bytes;
}

// The map's test limits, lifted at the end of a test however it ends.
struct LiftLimits {
    ~LiftLimits()
    {
        app::MapWindow::limitOverviewForTests(0);
        app::MapWindow::limitMemoryForTests(~std::size_t{0});
    }
};

}  // namespace

class MapTest : public FormFixture {
    Q_OBJECT

    QString file(const QString& name) const { return dir_.filePath(name); }

    app::MapWindow* mapOf(const QString& name, int member)
    {
        form_->fileNameEdit->setText(file(name));
        startRun(*form_);
        form_->showMap();
        app::MapWindow* map = form_->mapWindow();
        if (member >= 0)
            map->showMember(member);
        return map;
    }

    // Draws the map again with an overview of at most pixels (0: the usual bound).
    void redraw(app::MapWindow* map, std::uint64_t pixels, int member)
    {
        app::MapWindow::limitOverviewForTests(pixels);
        map->showDump(form_->dump(), QStringLiteral("map"), {}, true);
        if (member >= 0)
            map->showMember(member);
    }

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        for (const int n : {1, 63, 64, 65, 64 * 7 + 5, 4096 + 17}) {
            QFile f(file(QStringLiteral("tiles%1.dat").arg(n)));
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(landTiles(n));
        }
        // Static tiles and delimiters among the land tiles, whole and cut inside a block.
        QVERIFY(facetgen(QStringLiteral("--blocks 5 --seed 3"), file(QStringLiteral("gen.dat"))));
        QFile gen(file(QStringLiteral("gen.dat")));
        QVERIFY(gen.open(QIODevice::ReadOnly));
        QFile cut(file(QStringLiteral("cut.dat")));
        QVERIFY(cut.open(QIODevice::WriteOnly));
        cut.write(gen.readAll().left(gen.size() * 3 / 5 + 3));
        QVERIFY(facetgen(QStringLiteral("--package --members 3 --blocks 2 --seed 9"), file(QStringLiteral("p.uop"))));
    }

    void partsAgreeWithTheWholeMap_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("member");
        for (const int n : {1, 63, 64, 65, 64 * 7 + 5, 4096 + 17}) {
            const QString name = QStringLiteral("tiles%1.dat").arg(n);
            QTest::newRow(qPrintable(name)) << name << -1;
        }
        QTest::newRow("generated") << QStringLiteral("gen.dat") << -1;
        QTest::newRow("cut in a block") << QStringLiteral("cut.dat") << -1;
        QTest::newRow("a package's second member") << QStringLiteral("p.uop/*") << 1;
    }
    void partsAgreeWithTheWholeMap()
    {
        QFETCH(QString, name);
        QFETCH(int, member);
        const LiftLimits lift;
        app::MapWindow* map = mapOf(name, member);
        QVERIFY(QTest::qWaitForWindowExposed(map));
        app::MapView* view = map->view();
        for (const bool colours : {false, true}) {
            map->setTileColours(colours);
            redraw(map, 0, member);
            QCOMPARE(map->overviewScale(), 1);
            const QImage whole = view->image();
            QVERIFY(!whole.isNull());
            QCOMPARE(whole.size(), map->mapSize());

            // An overview of about a fifth of the pixels: a pixel per square of 3 × 3.
            redraw(map, std::max<std::uint64_t>(1, std::uint64_t(whole.width()) * std::uint64_t(whole.height()) / 5),
                   member);
            const int d = map->overviewScale();
            QVERIFY(d > 1 || whole.width() * whole.height() <= 5);
            const QImage overview = view->image();
            QCOMPARE(overview.size(), QSize((whole.width() + d - 1) / d, (whole.height() + d - 1) / d));
            for (int y = 0; y < overview.height(); ++y)
                for (int x = 0; x < overview.width(); ++x)
                    QCOMPARE(overview.pixel(x, y), whole.pixel(x * d, y * d));

            const int w = whole.width();
            const int h = whole.height();
            for (const QRect part : {QRect(0, 0, w, h), QRect(w / 3, h / 4, std::max(1, w / 3), std::max(1, h / 2)),
                                     QRect(w - 1, 0, 1, h), QRect(w / 2, h - 1, w - w / 2, 1)})
                QVERIFY2(map->drawPart(part) == whole.copy(part), qPrintable(QStringLiteral("%1,%2 %3x%4")
                                                                            .arg(part.x()).arg(part.y())
                                                                            .arg(part.width()).arg(part.height())));

            // Zoomed in so far that the overview's pixels would be larger than the screen's,
            // the view paints the part in sight at full size.
            view->setZoom(8);
            view->viewport()->repaint();
            if (d > 1) {
                QVERIFY(view->detailPart().contains(view->partInSight()));
                QVERIFY(view->detailImage() == whole.copy(view->detailPart()));
            }
        }

        // Each covered pixel leads to its tile's `Block X` line; the others to none.
        const QSize size = map->mapSize();
        const QImage whole = map->drawPart(QRect(QPoint(0, 0), size));
        for (const QPoint p : {QPoint(0, 0), QPoint(size.width() / 2, size.height() / 3),
                               QPoint(size.width() - 1, 0), QPoint(size.width() - 1, size.height() - 1)}) {
            const std::optional<std::uint64_t> line = map->lineAt(p);
            QCOMPARE(line.has_value(), qAlpha(whole.pixel(p)) != 0);
            if (line)
                QCOMPARE(form_->dump().text(*line),
                         QStringLiteral("Block X = %1, Y = %2").arg(p.x()).arg(p.y()).toStdString());
        }
        QCOMPARE(map->lineAt(QPoint(size.width(), 0)), std::nullopt);
    }

    // Memory running out says what could not be done and keeps the map as it was.
    void outOfMemoryKeepsTheMap()
    {
        const LiftLimits lift;
        app::MapWindow* map = mapOf(QStringLiteral("gen.dat"), -1);
        const QImage before = map->view()->image();
        QVERIFY(!before.isNull());
        // Less than a row of the picture.
        app::MapWindow::limitMemoryForTests(100);

        map->setTileColours(true);
        QCOMPARE(boxes_.errors.size(), 1);
        QVERIFY2(boxes_.errors.front().startsWith(QStringLiteral("Not enough memory to draw the map of ")),
                 qPrintable(boxes_.errors.front()));
        QVERIFY(!map->tileColours());
        QVERIFY(map->view()->image() == before);

        const QString png = file(QStringLiteral("no-memory.png"));
        QVERIFY(!map->savePictureTo(png));
        QCOMPARE(boxes_.errors.size(), 2);
        QVERIFY2(boxes_.errors.back().startsWith(QStringLiteral("Not enough memory to save the map as ")),
                 qPrintable(boxes_.errors.back()));
        QVERIFY(!QFile::exists(png));

        // A part that cannot be drawn is painted from the overview.
        QVERIFY(map->drawPart(QRect(0, 0, 100, 64)).isNull());
        map->view()->setZoom(8);
        map->view()->viewport()->repaint();

        // A new map that cannot be drawn says so; with memory back, it is drawn.
        map->showDump(form_->dump(), QStringLiteral("gen.dat"), {}, true);
        QCOMPARE(boxes_.errors.size(), 3);
        QCOMPARE(map->findChild<QLabel*>(QStringLiteral("MapNote"))->text(),
                 QStringLiteral("Not enough memory to draw the map"));
        app::MapWindow::limitMemoryForTests(~std::size_t{0});
        map->showDump(form_->dump(), QStringLiteral("gen.dat"), {}, true);
        QVERIFY(map->view()->image() == before);
        QCOMPARE(boxes_.errors.size(), 3);
    }

    void zoomStepsAtRoundFigures_data()
    {
        QTest::addColumn<double>("zoom");
        QTest::addColumn<double>("above");
        QTest::addColumn<double>("below");
        QTest::newRow("100 %") << 1.0 << 2.0 << 0.5;
        QTest::newRow("an odd fit") << 3.05 << 4.0 << 3.0;
        QTest::newRow("between the whole steps") << 5.0 << 6.0 << 4.0;
        QTest::newRow("below 100 %") << 0.3 << 0.5 << 0.25;
        QTest::newRow("quarter") << 0.25 << 0.5 << 0.2;
        QTest::newRow("small") << 0.013 << 0.02 << 0.01;
        QTest::newRow("largest") << 64.0 << 64.0 << 48.0;
    }
    void zoomStepsAtRoundFigures()
    {
        QFETCH(double, zoom);
        QFETCH(double, above);
        QFETCH(double, below);
        QCOMPARE(app::MapView::stepAbove(zoom), above);
        QCOMPARE(app::MapView::stepBelow(zoom), below);
    }
};

QTEST_MAIN(MapTest)
#include "map_test.moc"
