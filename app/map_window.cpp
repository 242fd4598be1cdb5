/*
 * Draws the land tiles of a dump as a picture of one pixel per place and finds the dump line
 * behind a pixel. showDump() borrows the store and settles the line range, directly or through
 * showMember(); drawTiles() then measures that range, sizes the lookup tables and fills them in
 * the same walk that paints the image. Hovering and clicking in the view come back through
 * lineAt(), which reads those tables. The store has to outlive its use here, since recolouring,
 * saving and status texts read it again; waitForRun() lets go of it.
 */
#include "map_window.h"

#include "qt_text.h"
#include "message_boxes.h"
#include "save_dialog.h"
#include "settings.h"

#include "dump/find.h"
#include "facet/dump_line.h"
#include "fileio/output_checks.h"

#include <QAction>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStatusBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

namespace app {

namespace {

// A column without land tiles.
constexpr std::uint64_t noLine = ~std::uint64_t{0};

// The dump's `Block X` line of a map pixel.
facet::DumpLine placeLine(QPoint pixel) { return {facet::LineForm::BlockPosition, pixel.x(), pixel.y()}; }

}  // namespace

MapWindow::MapWindow(QWidget* parent) : QMainWindow(parent, Qt::Window)
{
    setObjectName(QStringLiteral("MapWindow"));
    const QSize remembered = settings::mapSize();
    resize(remembered.isValid() && !remembered.isEmpty() ? remembered : QSize(800, 360));
    view_ = new MapView(this);
    setCentralWidget(view_);

    QToolBar* tools = addToolBar(QStringLiteral("Map"));
    tools->setMovable(false);
    tilesAction_ = tools->addAction(QStringLiteral("Tile colours"));
    tilesAction_->setCheckable(true);
    tilesAction_->setShortcut(Qt::Key_T);
    tilesAction_->setToolTip(QStringLiteral("The tile map's colours in place of height shading (T)"));
    // guarded() turns an exception into a message box, so that none escapes from the slot into
    // Qt's event loop.
    connect(tilesAction_, &QAction::toggled, this, [this](bool on) { guarded([this, on] { setTileColours(on); }); });
    tools->addSeparator();
    QAction* out = tools->addAction(QStringLiteral("\u2212"), view_, [this] { view_->zoomBy(0.5); });
    out->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut});
    out->setToolTip(QStringLiteral("Zoom out (\u2212)"));
    QAction* in = tools->addAction(QStringLiteral("+"), view_, [this] { view_->zoomBy(2); });
    in->setShortcuts({QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Equal), QKeySequence::ZoomIn});
    in->setToolTip(QStringLiteral("Zoom in (+)"));
    QAction* fit = tools->addAction(QStringLiteral("Fit"), view_, [this] { view_->fit(); });
    fit->setShortcut(Qt::Key_F);
    fit->setToolTip(QStringLiteral("The whole map in the window (F)"));
    tools->addSeparator();
    members_ = new QComboBox(tools);
    members_->setObjectName(QStringLiteral("MapMembers"));
    members_->setToolTip(QStringLiteral("The package member whose land tiles the map shows"));
    members_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    // Inside a toolbar the widget is shown and hidden through this action, which is why it is kept
    // beside the box itself.
    membersAction_ = tools->addWidget(members_);
    membersAction_->setVisible(false);
    // activated comes from the user's choice alone, so filling the box or calling
    // setCurrentIndex() in showMember() does not draw a member a second time.
    connect(members_, &QComboBox::activated, this, [this](int index) { guarded([this, index] { showMember(index); }); });
    tools->addSeparator();
    saveAction_ = tools->addAction(QStringLiteral("Save PNG\u2026"), this, [this] { guarded([this] { savePictureAs(); }); });
    saveAction_->setShortcut(QKeySequence::Save);
    saveAction_->setToolTip(QStringLiteral("Save the picture shown as PNG (Ctrl+S)"));
    QAction* close = new QAction(this);
    close->setShortcuts({QKeySequence::Close, QKeySequence(Qt::Key_Escape)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    addAction(close);

    // The map's size and how the run ended stand at the toolbar's right end; the status line
    // is the hovered tile's, with the zoom.
    auto* spacer = new QWidget(tools);
    spacer->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    tools->addWidget(spacer);
    note_ = new QLabel(tools);
    note_->setObjectName(QStringLiteral("MapNote"));
    note_->setContentsMargins(4, 0, 6, 0);
    tools->addWidget(note_);
    zoomLabel_ = new QLabel(this);
    statusBar()->addPermanentWidget(zoomLabel_);

    connect(view_, &MapView::zoomChanged, this, &MapWindow::showZoom);
    connect(view_, &MapView::hovered, this, [this](std::optional<QPoint> pixel) {
        if (pixel)
            statusBar()->showMessage(describe(*pixel));
        else
            statusBar()->clearMessage();
    });
    connect(view_, &MapView::clicked, this, [this](QPoint pixel) {
        if (const std::optional<std::uint64_t> line = lineAt(pixel))
            emit lineChosen(*line);
    });
    // Comes after the widgets and connections: clearMap() uses the actions and the box, and its
    // setImage() emits zoomChanged, which writes to zoomLabel_.
    clearMap();
    showNote();
}

void MapWindow::clearMap()
{
    store_ = nullptr;
    member_ = -1;
    from_ = to_ = 0;
    members_->clear();
    membersAction_->setVisible(false);
    tiles_ = 0;
    width_ = height_ = 0;
    columnLines_ = {};
    lineOffsets_ = {};
    // Emptying the view makes the next dump open at its own starting zoom, even when its map has
    // the size of the last one. The choice of colours is not reset and carries over.
    view_->setImage({});
    saveAction_->setEnabled(false);
}

void MapWindow::waitForRun(const QString& name)
{
    setWindowTitle(QStringLiteral("Map \u2014 ") + name);
    clearMap();
    statusBar()->clearMessage();
    showNote();
}

void MapWindow::showDump(const dump::FileDump& store, const QString& name, std::vector<std::string> inputs,
                         bool complete)
{
    // savePictureAs() reads the name back out of this title, so the separator here and the one
    // there must stay the same.
    setWindowTitle(QStringLiteral("Map \u2014 ") + name);
    clearMap();
    store_ = &store;
    complete_ = complete;
    inputs_ = std::move(inputs);
    to_ = store.size();
    if (!store.headings().empty()) {
        // One entry per heading, in order, because showMember() uses the box's index as the
        // heading's. The text is what follows the last slash; without a slash lastIndexOf() gives
        // -1 and the whole name is kept.
        for (const dump::FileDump::Heading& h : store.headings()) {
            const QString member = fromUtf8(h.name);
            members_->addItem(member.mid(member.lastIndexOf(QLatin1Char('/')) + 1));
        }
        membersAction_->setVisible(true);
        showMember(0);
        return;
    }
    drawTiles();
}

void MapWindow::showMember(int index)
{
    if (!store_ || index < 0 || static_cast<std::size_t>(index) >= store_->headings().size())
        return;
    const auto& headings = store_->headings();
    const auto i = static_cast<std::size_t>(index);
    member_ = index;
    if (members_->currentIndex() != index)
        members_->setCurrentIndex(index);
    from_ = headings[i].line;
    to_ = i + 1 < headings.size() ? headings[i + 1].line : store_->size();
    // drawTiles() sets the size and the tables only when it finds tiles, so a member without any
    // would otherwise keep the lookup of the one before.
    tiles_ = 0;
    width_ = height_ = 0;
    columnLines_ = {};
    lineOffsets_ = {};
    saveAction_->setEnabled(false);
    statusBar()->clearMessage();
    // The new member's picture replaces the old one, keeping the zoom when they are alike.
    drawTiles();
}

void MapWindow::drawTiles()
{
    // The map's size first, from the dump's index, so that everything after is allocated once.
    const dump::FileDump::TileExtent extent = store_->tileExtent(from_, to_);
    tiles_ = extent.tiles;
    const auto maxX = static_cast<std::uint64_t>(extent.maxX);
    const auto maxY = static_cast<std::uint8_t>(extent.maxY);
    if (tiles_ > 0) {
        width_ = static_cast<std::uint32_t>(maxX + 1);
        // Places count from 0, so a largest X of 99 and a largest Y of 63 give a map of 100 x 64
        // with 6400 offsets. Y is held in 8 bits, which limits the height to 256.
        height_ = std::uint32_t{maxY} + 1;
        columnLines_.assign(width_, noLine);
        lineOffsets_.assign(std::size_t{width_} * height_, 0);
        // The lines behind the pixels and the picture in one walk.
        drawImage([this](std::uint64_t line, facet::BlockPosition block) {
            const auto x = static_cast<std::size_t>(block.x);
            std::uint32_t* column = lineOffsets_.data() + x * height_;
            // The column's first tile gives it its line.
            if (columnLines_[x] == noLine)
                columnLines_[x] = line;
            const std::uint64_t after = line - columnLines_[x] + 1;
            column[block.y] = after < farFromColumn ? static_cast<std::uint32_t>(after) : farFromColumn;
        });
        saveAction_->setEnabled(true);
    } else {
        view_->setImage({});
    }
    showNote();
}

template <class AlsoEach>
void MapWindow::drawImage(AlsoEach&& alsoEach)
{
    if (!store_ || tiles_ == 0)
        return;
    QImage image(static_cast<int>(width_), static_cast<int>(height_), QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels; places without a tile have to be transparent to let the
    // viewport's background through.
    image.fill(Qt::transparent);
    // The colours of facetdump's pictures, opaque (so premultiplying leaves them as they are).
    const auto rows = reinterpret_cast<QRgb*>(image.bits());
    // Rows are addressed by the image's own line length, counted in pixels, and not by width_.
    const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb);
    if (tileColours_) {
        store_->landTiles(from_, to_, [&](std::uint64_t line, facet::BlockPosition block, facet::LandTile tile) {
            const picture::Rgb c = picture::tileColour(tile.uoGraphic);
            rows[static_cast<std::size_t>(block.y) * stride + static_cast<std::size_t>(block.x)] = qRgb(c.r, c.g, c.b);
            alsoEach(line, block);
        });
    } else {
        store_->landTiles(from_, to_, [&](std::uint64_t line, facet::BlockPosition block, facet::LandTile tile) {
            const std::uint8_t g = picture::heightGrey(tile.z);
            rows[static_cast<std::size_t>(block.y) * stride + static_cast<std::size_t>(block.x)] = qRgb(g, g, g);
            alsoEach(line, block);
        });
    }
    view_->setImage(image);
}

void MapWindow::drawImage()
{
    // A change of colours moves no tile, so the line tables stay valid and nothing has to be
    // recorded on the way.
    drawImage([](std::uint64_t, facet::BlockPosition) {});
}

void MapWindow::showNote()
{
    QString note;
    if (!store_)
        note = QStringLiteral("Map waits for the end of the run");
    else if (tiles_ == 0)
        note = QStringLiteral("The dump holds no land tiles");
    else
        note = QStringLiteral("%1 \u00d7 %2, %3 land tiles").arg(width_).arg(height_).arg(tiles_);
    // complete_ keeps its value from the previous dump while the map waits, hence the test of
    // store_ first.
    if (store_ && !complete_)
        note += QStringLiteral(". The run ended early: the tiles read before it stopped");
    note_->setText(note);
}

void MapWindow::showZoom(double zoom)
{
    // Small zooms keep two decimals: 0.0512 reads 5.12 %, while 0.5 reads 50 %. Without a picture
    // the label is blank, though the view still reports a zoom.
    zoomLabel_->setText(view_->image().isNull() ? QString()
                                                : QStringLiteral("%1 %").arg(zoom * 100, 0, 'f', zoom < 0.1 ? 2 : 0));
}

void MapWindow::setTileColours(bool on)
{
    // When the action differs, setChecked() runs this method again from the inside. That inner
    // call finds the action in step, stores the choice and redraws; back out here tileColours_
    // already equals `on`, so the picture is drawn once.
    if (tilesAction_->isChecked() != on)
        tilesAction_->setChecked(on);  // comes back here through toggled
    if (tileColours_ == on)
        return;
    tileColours_ = on;
    drawImage();
}

picture::Picture MapWindow::shownPicture() const
{
    // Collected from the store again instead of copied from the view's image, so the picture
    // functions get the tiles themselves, in the order of the walk. Without a store the list is
    // empty.
    std::vector<picture::TilePixel> tiles;
    if (store_) {
        tiles.reserve(tiles_);
        store_->landTiles(from_, to_, [&](std::uint64_t, facet::BlockPosition block, facet::LandTile tile) {
            tiles.push_back({static_cast<std::uint32_t>(block.x), tile.uoGraphic, static_cast<std::uint8_t>(block.y),
                             tile.z});
        });
    }
    return tileColours_ ? picture::tileMap(tiles) : picture::heightMap(tiles);
}

std::optional<std::uint64_t> MapWindow::lineAt(QPoint pixel) const
{
    // Negative coordinates are turned away before the conversion to unsigned. After clearMap() the
    // width is 0, so no pixel passes and the empty tables are not indexed.
    if (!store_ || pixel.x() < 0 || pixel.y() < 0 || std::uint32_t(pixel.x()) >= width_ ||
        std::uint32_t(pixel.y()) >= height_)
        return std::nullopt;
    const auto x = static_cast<std::size_t>(pixel.x());
    const std::uint32_t after = lineOffsets_[x * height_ + static_cast<std::size_t>(pixel.y())];
    if (after == 0)
        return std::nullopt;
    // Nearly all of the work is this sum; the search through the member's lines is left for
    // offsets too large for the table.
    if (after != farFromColumn)
        return columnLines_[x] + after - 1;
    // The last tile of that place is the one drawn.
    dump::LineMatcher matcher(dump::FindQuery{facet::formatLine(placeLine(pixel)), true, true});
    return dump::findInRange(*store_, matcher, from_, to_, true);
}

QString MapWindow::describe(QPoint pixel) const
{
    const QString place = QString::fromStdString(facet::formatLine(placeLine(pixel)));
    const std::optional<std::uint64_t> line = lineAt(pixel);
    if (!line)
        return place + QStringLiteral(": no land tile");
    // The dump's own texts of the tile's Z, UOGraphic and KRGraphic lines.
    const auto text = [this](std::uint64_t n) {
        char buf[facet::maxLineLength];
        // The text's length comes from the returned end, so buf needs no terminating zero.
        const char* end = store_->format(n, buf);
        return QString::fromLatin1(buf, end - buf);
    };
    const QString gap = QStringLiteral("   ");
    // The tile's values stand at fixed distances after its `Block X` line, and the fourth line is
    // shown before the third.
    return place + gap + text(*line + 2) + gap + text(*line + 4) + gap + text(*line + 3);
}

bool MapWindow::savePictureTo(const QString& path)
{
    if (tiles_ == 0)
        return false;
    const std::string file = toUtf8(path);
    // Asked before the picture is built, so a refused path costs no work and leaves the file
    // untouched.
    if (const std::optional<std::string> problem = fileio::outputProblem({{"", file}}, inputs_)) {
        messageBoxes().showError(fromUtf8(*problem));
        return false;
    }
    // Failures while drawing or writing become a message and a false result, so a caller needs no
    // guarded() for them.
    try {
        picture::writePng(file, shownPicture());
    } catch (const std::exception& e) {
        messageBoxes().showError(errorText(e));
        return false;
    }
    return true;
}

void MapWindow::savePictureAs()
{
    if (tiles_ == 0)
        return;
    // Takes everything after the first separator, so a name that contains the separator itself
    // stays whole. Only the last suffix is dropped: `a.b.txt` suggests `a.b_heightmap.png`.
    const QString base = QFileInfo(windowTitle().section(QStringLiteral(" \u2014 "), 1)).completeBaseName();
    const QString path = askSavePath(
        this, {QStringLiteral("Save map as PNG"),
               base + (tileColours_ ? QStringLiteral("_tilemap.png") : QStringLiteral("_heightmap.png")),
               QStringLiteral("PNG images (*.png)"), QStringLiteral("png"),
               inputs_.empty() ? QDir::currentPath() : QFileInfo(fromUtf8(inputs_.front())).absolutePath()});
    // An empty path means there is nowhere to save, and nothing is written.
    if (!path.isEmpty())
        savePictureTo(path);
}

void MapWindow::resizeEvent(QResizeEvent* event)
{
    // Sizes set while the window is hidden, such as the constructor's, are not stored.
    QMainWindow::resizeEvent(event);
    // The size the user gives the map is the one it opens with next time.
    if (isVisible())
        settings::setMapSize(size());
}

}  // namespace app
