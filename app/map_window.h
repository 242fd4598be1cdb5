// The map: the land tiles a dump holds, one pixel each at column X and row Y of the dump's
// `Block X = x, Y = y` numbering, shaded by height or in the tile map's colours (the pixels
// of facetdump's --heightmap and --tilemap). Zooms and scrolls; hovering names the tile in
// the status line, a click hands its dump line to the main window.
#pragma once

#include "map_view.h"

#include "dump/file_dump.h"
#include "picture/picture.h"

#include <QImage>
#include <QMainWindow>
#include <QString>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

class QAction;
class QComboBox;
class QLabel;

namespace app {

class MapWindow final : public QMainWindow {
    Q_OBJECT
public:
    explicit MapWindow(QWidget* parent = nullptr);

    // Draws the land tiles of store, read from the file name (inputs are the files a save
    // must not overwrite). complete is false when the run ended early. The store must stay
    // as it is until the next waitForRun() or showDump(). A store of many package members
    // is drawn one member at a time, the first at first: their tiles share the places.
    void showDump(const dump::FileDump& store, const QString& name, std::vector<std::string> inputs,
                  bool complete);
    // A run is filling the dump: the map lets go of it and waits for its end.
    void waitForRun(const QString& name);
    bool waiting() const noexcept { return store_ == nullptr; }

    MapView* view() const noexcept { return view_; }
    // The member selector, shown when the dump holds package members.
    QComboBox* memberBox() const noexcept { return members_; }
    // Draws the member numbered index (in dump order).
    void showMember(int index);
    int shownMember() const noexcept { return member_; }
    // Height shading (false) or the tile map's colours (true).
    bool tileColours() const noexcept { return tileColours_; }
    void setTileColours(bool on);
    // The map's size in pixels, and how many of the map's pixels each of the overview's
    // stands for across and down.
    QSize mapSize() const noexcept { return QSize(static_cast<int>(width_), static_cast<int>(height_)); }
    int overviewScale() const noexcept { return scale_; }
    // The largest overview kept, in pixels (4 bytes each).
    static constexpr std::uint64_t overviewPixels = std::uint64_t{4} << 20;
    // For tests: a smaller overview (0 restores overviewPixels), for the next maps drawn.
    static void limitOverviewForTests(std::uint64_t pixels) noexcept;
    // The map's pixels of part of the map, drawn from the file at full size; a null image
    // when memory runs out.
    QImage drawPart(const QRect& part) const;

    // For tests: images and pictures of more bytes than this fail as if memory ran out.
    static void limitMemoryForTests(std::size_t bytes) noexcept;

    // The dump line of the land tile drawn at a map pixel.
    std::optional<std::uint64_t> lineAt(QPoint pixel) const;
    // What the status line says of a map pixel.
    QString describe(QPoint pixel) const;
    // Writes the picture shown as PNG to path; false (with a message) when refused or failed.
    bool savePictureTo(const QString& path);
    void savePictureAs();

signals:
    // A click on a land tile: its `Block X` line in the dump.
    void lineChosen(std::uint64_t line);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void showNote();
    void showZoom(double zoom);
    void clearMap();
    // Lays out and draws the land tiles of the lines [from_, to_).
    void drawTiles();
    // Draws the overview from the store's land tiles, heights or tile colours, in one pass
    // over them; false (with a message, the map shown as it was) when memory runs out.
    bool drawImage();
    // The lines of the land tile at place in the part drawn; nothing past its last tile.
    std::optional<dump::FileDump::LineRange> linesOf(facet::BlockPosition place) const;

    MapView* view_;
    QLabel* note_;
    QLabel* zoomLabel_;
    QAction* tilesAction_;
    QAction* saveAction_;
    QComboBox* members_;
    QAction* membersAction_;

    const dump::FileDump* store_ = nullptr;
    int member_ = -1;           // the member shown, -1 for a dump of one file
    std::uint64_t from_ = 0;    // the lines drawn: the whole dump, or the member's
    std::uint64_t to_ = 0;
    bool complete_ = true;
    bool tileColours_ = false;
    std::vector<std::string> inputs_;
    std::uint64_t tiles_ = 0;  // land tiles in the dump
    std::uint32_t width_ = 0;  // the map's size in pixels
    std::uint32_t height_ = 0;
    int scale_ = 1;            // the overview's pixel is scale_ × scale_ of the map's
    bool drawFailed_ = false;  // memory ran out drawing the map of the dump shown
    // The lines of the land tiles of the stretch read last to find a tile's line (hovering
    // moves within one stretch mostly): the tile numbered firstTile_ + i is at lines_[i]
    // (noLine: none there).
    mutable std::int64_t firstTile_ = 0;
    mutable std::vector<std::uint64_t> lines_;
    void forgetLines() const noexcept;
};

}  // namespace app
