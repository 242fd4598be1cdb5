/*
 * Draws the land tiles of a dump as a map, ties map pixels to dump lines and saves the picture as
 * PNG. showDump borrows the store and sets the line range [from_, to_), which showMember narrows
 * to one member; drawing, lookups and saving read that range. The view gets an overview image and
 * a callback to drawPart, which it uses while painting to get full-size pixels. Hovering and
 * clicking go through lineAt, which caches the lines of the stretch last looked up. Later paints
 * and hovers read the store, so waitForRun must drop it before a run changes it.
 */
#include "map_window.h"

#include "qt_text.h"
#include "message_boxes.h"
#include "save_dialog.h"
#include "settings.h"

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
#include <QSignalBlocker>
#include <QStatusBar>
#include <QToolBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

namespace app {

namespace {

// No line.
constexpr std::uint64_t noLine = ~std::uint64_t{0};

// The bytes beyond which the map's images fail as if memory ran out (tests only).
std::size_t memoryLimit = ~std::size_t{0};
// The overview's bound in pixels.
std::uint64_t overviewLimit = MapWindow::overviewPixels;

// An image of width × height, transparent; raises std::bad_alloc when it cannot be had.
QImage allocateImage(std::int64_t width, std::int64_t height)
{
    const auto bytes = static_cast<std::uint64_t>(width) * static_cast<std::uint64_t>(height) * 4;
    // QImage takes int sizes, so larger ones are refused before the casts. Every failure here
    // raises the same exception, which the callers catch.
    if (bytes > memoryLimit || width > std::numeric_limits<int>::max() || height > std::numeric_limits<int>::max())
        throw std::bad_alloc();
    QImage image(static_cast<int>(width), static_cast<int>(height), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        throw std::bad_alloc();
    image.fill(Qt::transparent);
    return image;
}

// The map's colour of a land tile: facetdump's pictures', opaque (so premultiplying leaves
// it as it is).
QRgb tileRgb(bool tileColours, const facet::LandTile& tile)
{
    if (tileColours) {
        const picture::Rgb c = picture::tileColour(tile.uoGraphic);
        return qRgb(c.r, c.g, c.b);
    }
    const std::uint8_t g = picture::heightGrey(tile.z);
    return qRgb(g, g, g);
}

// The dump's `Block X` line of a map pixel.
facet::DumpLine placeLine(QPoint pixel) { return {facet::LineForm::BlockPosition, pixel.x(), pixel.y()}; }

}  // namespace

// clearMap and showNote come last because they use the controls made before them: setImage emits
// zoomChanged, and showZoom then writes to zoomLabel_.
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
    connect(tilesAction_, &QAction::toggled, this, [this](bool on) { guarded([this, on] { setTileColours(on); }); });
    tools->addSeparator();
    QAction* out = tools->addAction(QStringLiteral("\u2212"), view_, [this] { view_->zoomOut(); });
    out->setShortcuts({QKeySequence(Qt::Key_Minus), QKeySequence::ZoomOut});
    out->setToolTip(QStringLiteral("Zoom out (\u2212)"));
    QAction* in = tools->addAction(QStringLiteral("+"), view_, [this] { view_->zoomIn(); });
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
    membersAction_ = tools->addWidget(members_);
    // A toolbar shows and hides a widget through its action, which is why membersAction_ is kept.
    membersAction_->setVisible(false);
    // activated follows the user's choice and not setCurrentIndex, so showMember can set the box
    // without being called again.
    connect(members_, &QComboBox::activated, this, [this](int index) { guarded([this, index] { showMember(index); }); });
    tools->addSeparator();
    saveAction_ = tools->addAction(QStringLiteral("Save PNG\u2026"), this, [this] { guarded([this] { savePictureAs(); }); });
    saveAction_->setShortcut(QKeySequence::Save);
    saveAction_->setToolTip(QStringLiteral("Save the picture shown as PNG (Ctrl+S)"));
    QAction* close = new QAction(this);
    close->setShortcuts({QKeySequence::Close, QKeySequence(Qt::Key_Escape)});
    connect(close, &QAction::triggered, this, &QWidget::close);
    // The action is not on the toolbar, so the window itself must hold it for its shortcuts to
    // work.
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
    // A pixel without a tile gives no signal.
    connect(view_, &MapView::clicked, this, [this](QPoint pixel) {
        if (const std::optional<std::uint64_t> line = lineAt(pixel))
            emit lineChosen(*line);
    });
    clearMap();
    showNote();
}

// Back to no dump: the store pointer goes, and the view loses its picture together with its
// callback into this window. The colour choice, inputs_ and complete_ stay, and the note is left
// to the caller.
void MapWindow::clearMap()
{
    store_ = nullptr;
    member_ = -1;
    from_ = to_ = 0;
    members_->clear();
    membersAction_->setVisible(false);
    tiles_ = 0;
    width_ = height_ = 0;
    scale_ = 1;
    drawFailed_ = false;
    forgetLines();
    view_->setImage({});
    saveAction_->setEnabled(false);
}

// With the store dropped, a run can change the dump while nothing here reads it. The null store_
// is also what makes the note say that the map waits.
void MapWindow::waitForRun(const QString& name)
{
    setWindowTitle(QStringLiteral("Map \u2014 ") + name);
    clearMap();
    statusBar()->clearMessage();
    showNote();
}

// The store is borrowed by address and must live until the next clearMap. inputs are the files a
// saved picture is checked against; complete decides whether the note says the run ended early.
void MapWindow::showDump(const dump::FileDump& store, const QString& name, std::vector<std::string> inputs,
                         bool complete)
{
    // The name is read back from the title by drawImage's message and by savePictureAs, so the
    // dash before it has to stay as they expect it.
    setWindowTitle(QStringLiteral("Map \u2014 ") + name);
    clearMap();
    store_ = &store;
    complete_ = complete;
    inputs_ = std::move(inputs);
    to_ = store.size();
    if (!store.headings().empty()) {
        for (const dump::FileDump::Heading& h : store.headings()) {
            const QString member = fromUtf8(h.name);
            // PKG.uop/NAME is listed as NAME. Without a slash lastIndexOf gives -1, and mid(0)
            // keeps the whole name.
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
    tiles_ = 0;
    width_ = height_ = 0;
    drawFailed_ = false;
    // The cached lines belong to the old range; if kept, lineAt would answer with another member's
    // lines.
    forgetLines();
    saveAction_->setEnabled(false);
    statusBar()->clearMessage();
    // The new member's picture replaces the old one, keeping the zoom when they are alike.
    drawTiles();
}

void MapWindow::drawTiles()
{
    // The map's size from the dump's index; the overview as large as its bound allows.
    const dump::FileDump::TileExtent extent = store_->tileExtent(from_, to_);
    tiles_ = extent.tiles;
    if (tiles_ > 0) {
        // Coordinates start at 0, hence the + 1. The cap is there because QSize and QImage hold
        // ints.
        width_ = static_cast<std::uint32_t>(std::min<std::int64_t>(extent.maxX + 1, std::numeric_limits<int>::max()));
        height_ = static_cast<std::uint32_t>(extent.maxY + 1);
        scale_ = 1;
        // Finds the smallest scale whose overview, with its sides rounded up, is within the bound.
        // For a 100000 × 64 map and a bound of a million pixels, scale 2 gives 50000 × 32 =
        // 1600000, too many, and scale 3 gives 33334 × 22 = 733348.
        while (std::uint64_t{(width_ + std::uint32_t(scale_) - 1) / std::uint32_t(scale_)} *
                   ((height_ + std::uint32_t(scale_) - 1) / std::uint32_t(scale_)) >
               overviewLimit)
            ++scale_;
        drawFailed_ = !drawImage();
        if (drawFailed_) {
            // Without a picture the map counts as empty, which keeps lookups and saving off it;
            // drawFailed_ lets the note tell this from a dump without tiles.
            tiles_ = width_ = height_ = 0;
            view_->setImage({});
        }
        saveAction_->setEnabled(!drawFailed_);
    } else {
        view_->setImage({});
    }
    showNote();
}

// Fills an image of its own and hands it to the view when it is complete, so running out of memory
// on the way leaves the view as it was. With nothing to draw it returns false without a message.
bool MapWindow::drawImage()
{
    if (!store_ || tiles_ == 0)
        return false;
    try {
        const auto d = static_cast<std::int64_t>(scale_);
        QImage image = allocateImage((width_ + d - 1) / d, (height_ + d - 1) / d);
        const auto rows = reinterpret_cast<QRgb*>(image.bits());
        // Rows are stepped by the image's own line length and not by its width, since a QImage may
        // pad its lines.
        const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb);
        const bool colours = tileColours_;
        // Each overview pixel shows the land tile at its top left corner, as the view
        // shows the map's pixels when it zooms out.
        if (d == 1) {
            store_->landTiles(from_, to_, [&](std::uint64_t, facet::BlockPosition block, facet::LandTile tile) {
                rows[static_cast<std::size_t>(block.y) * stride + static_cast<std::size_t>(block.x)] =
                    tileRgb(colours, tile);
            });
        } else {
            store_->landTiles(from_, to_, [&](std::uint64_t, facet::BlockPosition block, facet::LandTile tile) {
                // At scale 4 a map 10 wide gets 3 columns, for x = 0, 4 and 8. Tile (8, 4) goes to
                // pixel (2, 1), and tile (9, 4) is left out. Pixels that get no tile stay
                // transparent.
                if (block.x % d == 0 && block.y % d == 0)
                    rows[static_cast<std::size_t>(block.y / d) * stride + static_cast<std::size_t>(block.x / d)] =
                        tileRgb(colours, tile);
            });
        }
        // The callback runs in later paints and reads the members as they are then. After a change
        // of range or colours the map has to be set again, which also empties the view's cached
        // part.
        view_->setMap(QSize(static_cast<int>(width_), static_cast<int>(height_)), image, scale_,
                      [this](const QRect& part) { return drawPart(part); });
        return true;
    } catch (const std::bad_alloc&) {
        messageBoxes().showError(QStringLiteral("Not enough memory to draw the map of %1: the map is shown as it was.")
                                     .arg(windowTitle().section(QStringLiteral(" \u2014 "), 1)));
        return false;
    }
}

// The index can give several ranges for one place. The one that starts in [from_, to_) belongs to
// the member shown, and its end is cut at to_.
std::optional<dump::FileDump::LineRange> MapWindow::linesOf(facet::BlockPosition place) const
{
    if (!store_)
        return std::nullopt;
    for (const dump::FileDump::LineRange& r : store_->blockLines(place))
        if (r.first >= from_ && r.first < to_)
            return dump::FileDump::LineRange{r.first, std::min(r.end, to_)};
    return std::nullopt;
}

// Runs while the view paints. A null image sends the view back to its overview, so lack of memory
// shows as coarser pixels and not as a message.
QImage MapWindow::drawPart(const QRect& part) const
{
    if (!store_ || tiles_ == 0 || part.isEmpty())
        return {};
    try {
        QImage image = allocateImage(part.width(), part.height());
        const auto rows = reinterpret_cast<QRgb*>(image.bits());
        const auto stride = static_cast<std::size_t>(image.bytesPerLine()) / sizeof(QRgb);
        // The lines from the column's first tile to its last one's, from the dump's index.
        const std::optional<dump::FileDump::LineRange> first = linesOf({part.left(), 0});
        // The image is still transparent but not null, so the view draws an empty part and does
        // not fall back on the overview.
        if (!first)
            return image;
        // Tiles are numbered down columns of 64, so y = 0 on the left and y = 63 on the right
        // enclose the columns asked for. When that last tile has no lines, reading goes on to to_,
        // which takes longer but misses nothing.
        const std::optional<dump::FileDump::LineRange> last = linesOf({part.right(), 63});
        const std::uint64_t end = last ? last->end : to_;
        const bool colours = tileColours_;
        const std::int64_t left = part.left(), right = part.right(), top = part.top(), bottom = part.bottom();
        store_->landTiles(first->first, end, [&](std::uint64_t, facet::BlockPosition block, facet::LandTile tile) {
            // The lines cover whole columns and perhaps neighbouring ones. A tile outside the part
            // has no pixel in this image and would be written past its bounds.
            if (block.x < left || block.x > right || block.y < top || block.y > bottom)
                return;
            rows[static_cast<std::size_t>(block.y - top) * stride + static_cast<std::size_t>(block.x - left)] =
                tileRgb(colours, tile);
        });
        return image;
    } catch (const std::bad_alloc&) {
        return {};
    }
}

// The limit is shared by all map windows and counts for the overview, the parts and saving from
// their next use on.
void MapWindow::limitMemoryForTests(std::size_t bytes) noexcept { memoryLimit = bytes; }

void MapWindow::limitOverviewForTests(std::uint64_t pixels) noexcept
{
    // Zero brings back the default. It could not serve as a bound, since an overview has at least
    // one pixel and the loop in drawTiles would find no scale to stop at.
    overviewLimit = pixels == 0 ? overviewPixels : pixels;
}

void MapWindow::showNote()
{
    QString note;
    // The order of the tests matters: a failed drawing also leaves tiles_ at 0, and would
    // otherwise be reported as a dump without land tiles.
    if (!store_)
        note = QStringLiteral("Map waits for the end of the run");
    else if (drawFailed_)
        note = QStringLiteral("Not enough memory to draw the map");
    else if (tiles_ == 0)
        note = QStringLiteral("The dump holds no land tiles");
    else
        note = QStringLiteral("%1 \u00d7 %2, %3 land tiles").arg(width_).arg(height_).arg(tiles_);
    if (store_ && !complete_)
        note += QStringLiteral(". The run ended early: the tiles read before it stopped");
    note_->setText(note);
}

void MapWindow::showZoom(double zoom)
{
    // Below 10 % two decimals are shown: 0.05 gives 5.00 % and 2 gives 200 %. The view stores its
    // image before it emits zoomChanged, so the test for null sees the new picture.
    zoomLabel_->setText(view_->image().isNull() ? QString()
                                                : QStringLiteral("%1 %").arg(zoom * 100, 0, 'f', zoom < 0.1 ? 2 : 0));
}

void MapWindow::setTileColours(bool on)
{
    // A call from code moves the button first; its signal calls this again with the two in
    // agreement, and that second call does the work.
    if (tilesAction_->isChecked() != on) {
        tilesAction_->setChecked(on);  // comes back here through toggled
        return;
    }
    if (tileColours_ == on)
        return;
    // Set before drawing because drawImage reads it. When that returns false, as it also does with
    // no map to draw, the choice is undone.
    tileColours_ = on;
    if (!drawImage()) {
        // The map stays as it was drawn.
        tileColours_ = !on;
        // The state is already restored, so the button goes back without another call through
        // toggled.
        const QSignalBlocker block(tilesAction_);
        tilesAction_->setChecked(!on);
    }
}

// Finds the dump line that landTiles reports for the pixel's tile. lines_ keeps the lines of one
// stretch, counted from firstTile_, so a pointer moving within it does not read the dump again.
// The method is const but refills that cache.
std::optional<std::uint64_t> MapWindow::lineAt(QPoint pixel) const
{
    if (!store_ || pixel.x() < 0 || pixel.y() < 0 || std::uint32_t(pixel.x()) >= width_ ||
        std::uint32_t(pixel.y()) >= height_)
        return std::nullopt;
    // (3, 5) is number 3 * 64 + 5 = 197. In a stretch that begins at (3, 0), number 192, its line
    // is lines_[5].
    const std::int64_t k = std::int64_t{pixel.x()} * 64 + pixel.y();
    if (k < firstTile_ || k - firstTile_ >= static_cast<std::int64_t>(lines_.size())) {
        forgetLines();
        const std::optional<dump::FileDump::LineRange> lines = linesOf({pixel.x(), pixel.y()});
        if (!lines)
            return std::nullopt;
        // The lines of every tile of the stretch, which lies in one part: its tiles come in
        // the order of their numbers.
        std::int64_t first = -1;
        try {
            store_->landTiles(lines->first, lines->end,
                              [&](std::uint64_t line, facet::BlockPosition block, facet::LandTile) {
                                  const std::int64_t n = block.x * 64 + block.y;
                                  if (first < 0)
                                      first = n;
                                  // The index counts up from the first tile, so a lower number
                                  // would wrap to a huge one.
                                  if (n < first)
                                      return;
                                  const auto i = static_cast<std::size_t>(n - first);
                                  // Tiles missing from the stretch leave gaps filled with noLine,
                                  // since 0 could be a real line.
                                  if (i >= lines_.size())
                                      lines_.resize(i + 1, noLine);
                                  lines_[i] = line;
                              });
        } catch (const std::bad_alloc&) {
            // A half-filled cache would make tiles not yet read look missing, so it is dropped
            // whole.
            forgetLines();
            return std::nullopt;
        }
        firstTile_ = first;
        // The stretch may end before this tile. It may also hold no tiles: first is then still -1
        // and lines_ empty, and this test catches that too.
        if (k < firstTile_ || k - firstTile_ >= static_cast<std::int64_t>(lines_.size()))
            return std::nullopt;
    }
    const std::uint64_t line = lines_[static_cast<std::size_t>(k - firstTile_)];
    if (line == noLine)
        return std::nullopt;
    return line;
}

void MapWindow::forgetLines() const noexcept
{
    firstTile_ = 0;
    lines_.clear();
    // clear keeps the capacity, so the memory is asked back separately.
    lines_.shrink_to_fit();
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
        // The text's length comes from the returned end, so no closing zero is needed.
        const char* end = store_->format(n, buf);
        return QString::fromLatin1(buf, end - buf);
    };
    const QString gap = QStringLiteral("   ");
    // Z stands 2 lines after the tile's line, KRGraphic 3 and UOGraphic 4, so the last two are
    // shown in the reverse of the dump's order.
    return place + gap + text(*line + 2) + gap + text(*line + 4) + gap + text(*line + 3);
}

// Writes the map at full size from the dump, whatever overview or zoom the view shows. True means
// the file was written; a failure is shown in the error box, except that a map without tiles just
// returns false.
bool MapWindow::savePictureTo(const QString& path)
{
    if (tiles_ == 0)
        return false;
    const std::string file = toUtf8(path);
    // Checked before writing begins, so a path refused on account of inputs_ leaves the files as
    // they are.
    if (const std::optional<std::string> problem = fileio::outputProblem({{"", file}}, inputs_)) {
        messageBoxes().showError(fromUtf8(*problem));
        return false;
    }
    const picture::Shading shading = tileColours_ ? picture::Shading::Tiles : picture::Shading::Height;
    try {
        // The picture's pixels alone are kept, in as many passes over the file as they need.
        const std::size_t bandBytes = std::min(picture::defaultBandBytes, memoryLimit);
        // The test limit bounds the writer's band as well. When not even one row fits it, the save
        // fails just as it would for want of memory.
        if (std::uint64_t{width_} * picture::keptBytes(shading) > memoryLimit)
            throw std::bad_alloc();
        // The callback hands over the range's tiles anew whenever it is called, so the store and
        // the range must stay the same until writePng returns.
        picture::writePng(
            file, shading, tiles_,
            [this](picture::Band& band) {
                store_->landTiles(from_, to_, [&](std::uint64_t, facet::BlockPosition block, facet::LandTile tile) {
                    band.put(static_cast<std::uint64_t>(block.x), static_cast<std::uint64_t>(block.y), tile.z,
                             tile.uoGraphic);
                });
            },
            bandBytes);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc is a std::exception too, so this handler has to stand before the general
        // one.
        messageBoxes().showError(QStringLiteral("Not enough memory to save the map as %1: nothing was written.")
                                     .arg(QDir::toNativeSeparators(path)));
        return false;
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
    // A title ending in a.b.mul gives a.b, and the proposed name is a.b_heightmap.png or
    // a.b_tilemap.png. section takes all that follows the first dash, so a dash inside the name is
    // kept.
    const QString base = QFileInfo(windowTitle().section(QStringLiteral(" \u2014 "), 1)).completeBaseName();
    const QString path = askSavePath(
        this, {QStringLiteral("Save map as PNG"),
               base + (tileColours_ ? QStringLiteral("_tilemap.png") : QStringLiteral("_heightmap.png")),
               QStringLiteral("PNG images (*.png)"), QStringLiteral("png"),
               inputs_.empty() ? QDir::currentPath() : QFileInfo(fromUtf8(inputs_.front())).absolutePath()});
    // An empty path means that no file was chosen.
    if (!path.isEmpty())
        savePictureTo(path);
}

// The constructor's own resize happens while the window is hidden, so it is not stored as the
// user's choice.
void MapWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    // The size the user gives the map is the one it opens with next time.
    if (isVisible())
        settings::setMapSize(size());
}

}  // namespace app
