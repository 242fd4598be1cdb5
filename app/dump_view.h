// The dump: a read-only view over a FileDump it borrows, formatting and painting only the
// lines in sight. Its scroll bar counts lines, scaled when their number passes the int range.
// Whole lines are selected with the mouse or the keyboard and copied as text.
#pragma once

#include "dump/file_dump.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QList>

#include <cstdint>
#include <string>
#include <utility>

class QAction;
class QMenu;

namespace app {

class DumpView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit DumpView(QWidget* parent = nullptr);

    // The dump shown: borrowed, owned by the window (or whoever fills it). Null shows nothing.
    void setDump(const dump::FileDump* dump);
    // Forgets the lines shown (the dump was cleared): selection and scrolling start anew.
    void clear();
    // The dump grew; during an update the view shows only what it showed when the update began.
    void dumpChanged()
    {
        if (!updating_)
            linesChanged();
    }
    // Between these the view shows what it showed when the update began and does not repaint.
    void beginUpdate() { updating_ = true; }
    void endUpdate();
    bool updating() const noexcept { return updating_; }

    const dump::FileDump& store() const noexcept { return *dump_; }
    std::uint64_t lineCount() const noexcept { return dump_->size(); }
    QString lineText(std::uint64_t index) const;

    // The first line in sight; scrolling keeps it within range.
    std::uint64_t topLine() const noexcept { return topLine_; }
    void setTopLine(std::uint64_t line);
    // Lines that fit the view whole (at least one), above a covered bottom edge.
    std::uint64_t linesPerPage() const;
    // Pixels at the bottom of the viewport that something laid over it hides (the find bar).
    void setCoveredHeight(int pixels);
    int coveredHeight() const noexcept { return covered_; }
    // Selects one line (a found one) and scrolls it into sight, centred when it was out of sight.
    void showFound(std::uint64_t line);
    // Changes whenever the lines are cleared: a search over older lines stops.
    std::uint64_t generation() const noexcept { return generation_; }
    // The line under a point of the viewport, clamped to the lines shown.
    std::uint64_t lineAt(int y) const;

    // Selection of whole lines, from anchor to cursor (both included).
    bool hasSelection() const noexcept { return selected_; }
    std::uint64_t selectionFirst() const noexcept { return anchor_ < cursor_ ? anchor_ : cursor_; }
    std::uint64_t selectionLast() const noexcept { return anchor_ < cursor_ ? cursor_ : anchor_; }
    std::uint64_t cursorLine() const noexcept { return cursor_; }
    void selectLines(std::uint64_t anchor, std::uint64_t cursor);
    void selectAll();
    void clearSelection();
    // The selected lines as text, one per line; false (and a notice) when there are more
    // than copyLimit() of them.
    bool copy();
    std::uint64_t copyLimit() const noexcept { return copyLimit_; }
    void setCopyLimit(std::uint64_t lines) { copyLimit_ = lines; }

    // The context menu: Copy and Select All, then the window's own actions. The caller owns it.
    QMenu* createContextMenu();
    // Actions of the window (saving the dump, the map) that the context menu ends with.
    void setWindowActions(const QList<QAction*>& actions) { windowActions_ = actions; }

    // The largest value the scroll bar takes before it is scaled (int range by default).
    int scrollLimit() const noexcept { return scrollLimit_; }
    void setScrollLimit(int limit);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void timerEvent(QTimerEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void linesChanged();
    void updateScrollBar();
    std::uint64_t maxTopLine() const;
    std::uint64_t lineFromScrollValue(int value) const;
    int scrollValueFromLine(std::uint64_t line) const;
    int lineHeight() const;
    void moveCursor(std::uint64_t line, bool extend);
    void ensureVisible(std::uint64_t line);
    void scrollBy(std::int64_t lines);
    void dragTo(int y);

    const dump::FileDump* dump_;
    std::uint64_t shown_ = 0;  // lines the view knows of (frozen during an update)
    std::uint64_t topLine_ = 0;
    std::uint64_t anchor_ = 0;
    std::uint64_t cursor_ = 0;
    bool selected_ = false;
    bool updating_ = false;
    bool syncing_ = false;  // the scroll bar is being set from topLine_
    bool dragging_ = false;
    int dragY_ = 0;
    int wheelDelta_ = 0;
    QBasicTimer autoScroll_;
    std::uint64_t copyLimit_ = 1000000;
    std::uint64_t generation_ = 0;
    int covered_ = 0;
    int scrollLimit_;
    QList<QAction*> windowActions_;
};

}  // namespace app
