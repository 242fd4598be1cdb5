/*
 * Turns line numbers of a borrowed dump into painted rows, a scroll position and a selection. The
 * dump's size is taken over into shown_ when it is reported as grown, and painting, scrolling and
 * selecting all work within that count. topLine_ is the true scroll position; the scroll bar holds
 * a possibly rounded image of it, and syncing_ keeps changes made by the code from flowing back.
 * Keyboard and mouse both end in moveCursor, which sets the selection and scrolls just enough to
 * show the cursor line. While an update is open shown_ stays frozen, and endUpdate catches up.
 */
#include "dump_view.h"

#include "qt_text.h"
#include "message_boxes.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QTimer>

#include <algorithm>
#include <climits>
#include <memory>
#include <new>
#include <string>

namespace app {

namespace {

// What a view shows before it is given a dump.
const dump::FileDump& noDump()
{
    // One shared empty dump stands in for null, so dump_ can be dereferenced everywhere without a
    // check.
    static const dump::FileDump empty;
    return empty;
}

}  // namespace

namespace {

// a * b / c without overflow, for b <= c or a <= c (the scroll bar's scaling).
std::uint64_t mulDiv(std::uint64_t a, std::uint64_t b, std::uint64_t c)
{
#ifdef __SIZEOF_INT128__
    __extension__ typedef unsigned __int128 Wide;
    return static_cast<std::uint64_t>(static_cast<Wide>(a) * b / c);
#else
    // Splits a into q * c + r, so that only the remainder's product goes through floating point.
    // For 2500 * 300 / 1000, q is 2 and r is 500, which gives 600 + 150 = 750.
    const std::uint64_t q = a / c;
    const std::uint64_t r = a % c;
    return q * b + static_cast<std::uint64_t>(static_cast<long double>(r) * static_cast<long double>(b) /
                                              static_cast<long double>(c));
#endif
}

constexpr int textMargin = 2;

}  // namespace

DumpView::DumpView(QWidget* parent) : QAbstractScrollArea(parent), dump_(&noDump()), scrollLimit_(INT_MAX)
{
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setFocusPolicy(Qt::StrongFocus);
    viewport()->setCursor(Qt::IBeamCursor);
    updateScrollBar();
}

// Record lines are formatted into a stack buffer, with no string made by the dump. Headings take
// the other path because they can hold names beyond ASCII.
QString DumpView::lineText(std::uint64_t index) const
{
    const facet::DumpLine line = dump_->at(index);
    if (line.form == facet::LineForm::Heading) [[unlikely]]
        return fromUtf8(dump_->text(line));
    char buf[facet::maxLineLength];
    const char* end = facet::formatLine(line, buf);
    return QString::fromLatin1(buf, end - buf);
}

// Afterwards no lines are shown, even if the new dump already has some; they appear with the next
// dumpChanged or endUpdate.
void DumpView::setDump(const dump::FileDump* dump)
{
    dump_ = dump ? dump : &noDump();
    clear();
}

void DumpView::clear()
{
    // Searches compare this number to notice that their line numbers no longer apply, so it has to
    // change with each clearing.
    ++generation_;
    shown_ = 0;
    topLine_ = 0;
    anchor_ = cursor_ = 0;
    selected_ = false;
    updateScrollBar();
    viewport()->update();
}

void DumpView::endUpdate()
{
    updating_ = false;
    linesChanged();
}

void DumpView::linesChanged()
{
    // The order matters: the new count decides maxTopLine, the bar needs its new range before it
    // can take the new value, and only then can the view move to the end.
    shown_ = dump_->size();
    updateScrollBar();
    // Like a text box that takes its lines at the end, the view follows the last line.
    setTopLine(maxTopLine());
}

// Never below 1, as it is used as a divisor.
int DumpView::lineHeight() const { return std::max(1, fontMetrics().height()); }

std::uint64_t DumpView::linesPerPage() const
{
    // A partly visible line does not count: 400 pixels with 30 covered and lines of 16 give 370 /
    // 16 = 23 lines.
    return static_cast<std::uint64_t>(std::max(1, (viewport()->height() - covered_) / lineHeight()));
}

void DumpView::setCoveredHeight(int pixels)
{
    covered_ = std::max(0, pixels);
    updateScrollBar();
    // Something laid over the bottom may now hide the cursor line, so it is scrolled back into
    // sight.
    if (selected_)
        ensureVisible(cursor_);
    viewport()->update();
}

void DumpView::showFound(std::uint64_t line)
{
    if (line >= shown_)
        return;
    selectLines(line, line);
    const std::uint64_t page = linesPerPage();
    if (line < topLine_ || line >= topLine_ + page)
        setTopLine(line > page / 2 ? line - page / 2 : 0);
}

std::uint64_t DumpView::maxTopLine() const
{
    const std::uint64_t page = linesPerPage();
    return shown_ > page ? shown_ - page : 0;
}

std::uint64_t DumpView::lineFromScrollValue(int value) const
{
    const std::uint64_t maxTop = maxTopLine();
    const auto v = static_cast<std::uint64_t>(std::max(0, value));
    if (maxTop <= static_cast<std::uint64_t>(scrollLimit_))
        return v;
    return mulDiv(v, maxTop, static_cast<std::uint64_t>(scrollLimit_));
}

int DumpView::scrollValueFromLine(std::uint64_t line) const
{
    const std::uint64_t maxTop = maxTopLine();
    if (maxTop <= static_cast<std::uint64_t>(scrollLimit_))
        return static_cast<int>(line);
    return static_cast<int>(mulDiv(std::min(line, maxTop), static_cast<std::uint64_t>(scrollLimit_), maxTop));
}

void DumpView::updateScrollBar()
{
    QScrollBar* bar = verticalScrollBar();
    const std::uint64_t maxTop = maxTopLine();
    const std::uint64_t page = linesPerPage();
    const auto limit = static_cast<std::uint64_t>(scrollLimit_);
    // The page may have grown or the dump shrunk, so the top line is brought into range before the
    // bar is set from it. Setting the range or the value can call scrollContentsBy at once, and
    // syncing_ stops that call from replacing topLine_ with a rounded line.
    topLine_ = std::min(topLine_, maxTop);
    syncing_ = true;
    if (maxTop <= limit) {
        bar->setRange(0, static_cast<int>(maxTop));
        bar->setPageStep(static_cast<int>(std::min(page, limit)));
    } else {
        bar->setRange(0, scrollLimit_);
        // For a very long dump the scaled page can round to 0, which would make paging with the
        // bar do nothing; it is therefore at least 1.
        bar->setPageStep(static_cast<int>(std::max<std::uint64_t>(1, mulDiv(page, limit, maxTop))));
    }
    bar->setSingleStep(1);
    bar->setValue(scrollValueFromLine(topLine_));
    syncing_ = false;
}

void DumpView::setScrollLimit(int limit)
{
    // At least 1, because lineFromScrollValue divides by it.
    scrollLimit_ = std::max(1, limit);
    updateScrollBar();
}

void DumpView::setTopLine(std::uint64_t line)
{
    topLine_ = std::min(line, maxTopLine());
    syncing_ = true;
    verticalScrollBar()->setValue(scrollValueFromLine(topLine_));
    syncing_ = false;
    // Needed even though the bar was set: on a scaled bar a small move can leave the value
    // unchanged, and then Qt does not call scrollContentsBy.
    viewport()->update();
}

void DumpView::scrollContentsBy(int, int)
{
    // Only a move of the bar by the user changes the top line here; when the code sets the bar,
    // topLine_ is already right.
    if (!syncing_)
        topLine_ = lineFromScrollValue(verticalScrollBar()->value());
    viewport()->update();
}

void DumpView::scrollBy(std::int64_t lines)
{
    if (lines < 0)
        setTopLine(topLine_ > static_cast<std::uint64_t>(-lines) ? topLine_ - static_cast<std::uint64_t>(-lines) : 0);
    else
        setTopLine(topLine_ + static_cast<std::uint64_t>(lines));
}

std::uint64_t DumpView::lineAt(int y) const
{
    if (shown_ == 0)
        return 0;
    const std::uint64_t line = topLine_ + static_cast<std::uint64_t>(std::max(0, y) / lineHeight());
    return std::min(line, shown_ - 1);
}

void DumpView::selectLines(std::uint64_t anchor, std::uint64_t cursor)
{
    if (shown_ == 0)
        return;
    // Both ends are clamped to the shown lines. The anchor may lie after the cursor;
    // selectionFirst and selectionLast put them in order.
    anchor_ = std::min(anchor, shown_ - 1);
    cursor_ = std::min(cursor, shown_ - 1);
    selected_ = true;
    viewport()->update();
}

void DumpView::selectAll()
{
    if (shown_ > 0)
        selectLines(0, shown_ - 1);
}

void DumpView::clearSelection()
{
    selected_ = false;
    viewport()->update();
}

void DumpView::moveCursor(std::uint64_t line, bool extend)
{
    if (shown_ == 0)
        return;
    // Extending keeps the anchor of an existing selection, or starts from the old cursor when
    // there is none; without extending, both ends go to the new line. With the anchor at 5, Shift
    // to 9 selects 5 to 9, and Shift to 3 then selects 3 to 5.
    selectLines(extend && selected_ ? anchor_ : (extend ? cursor_ : line), line);
    ensureVisible(cursor_);
}

void DumpView::ensureVisible(std::uint64_t line)
{
    const std::uint64_t page = linesPerPage();
    if (line < topLine_)
        setTopLine(line);
    else if (line >= topLine_ + page)
        setTopLine(line - page + 1);
}

bool DumpView::copy()
{
    if (!selected_)
        return false;
    const std::uint64_t first = selectionFirst();
    const std::uint64_t count = selectionLast() - first + 1;
    // Tested before any text is built, so an oversized selection costs no memory.
    if (count > copyLimit_) {
        messageBoxes().showNotice(QStringLiteral("The selection holds %1 lines; at most %2 lines can be copied at "
                                                 "once. Select fewer lines and copy again.")
                                      .arg(count)
                                      .arg(copyLimit_));
        return false;
    }
    std::string text;
    text.reserve(static_cast<std::size_t>(count) * 16);
    char buf[facet::maxLineLength];
    for (std::uint64_t i = 0; i < count; ++i) {
        // The break goes between lines, so the copied text does not end with one.
        if (i > 0)
            text += '\n';
        const facet::DumpLine line = dump_->at(first + i);
        if (line.form == facet::LineForm::Heading) [[unlikely]]
            text += dump_->text(line);
        else
            text.append(buf, facet::formatLine(line, buf));
    }
    // A member's heading may hold any name: the text is UTF-8 (the record lines are ASCII).
    QGuiApplication::clipboard()->setText(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
    return true;
}

QMenu* DumpView::createContextMenu()
{
    auto* menu = new QMenu(this);
    QAction* copyAction = menu->addAction(QStringLiteral("&Copy"), this, [this] { guarded([this] { copy(); }); });
    copyAction->setShortcut(QKeySequence::Copy);
    copyAction->setEnabled(selected_);
    menu->addSeparator();
    QAction* allAction = menu->addAction(QStringLiteral("Select &All"), this, [this] { selectAll(); });
    allAction->setShortcut(QKeySequence::SelectAll);
    allAction->setEnabled(shown_ > 0);
    // The window keeps its own actions: a menu only lists actions added this way, and deleting the
    // menu leaves them alive.
    if (!windowActions_.isEmpty()) {
        menu->addSeparator();
        menu->addActions(windowActions_);
    }
    return menu;
}

void DumpView::paintEvent(QPaintEvent* event)
{
    QPainter painter(viewport());
    const int lh = lineHeight();
    const int ascent = fontMetrics().ascent();
    const int width = viewport()->width();
    const QRect area = event->rect();
    const QPalette& pal = palette();
    const std::uint64_t first = selectionFirst();
    const std::uint64_t last = selectionLast();
    // Only the rows touching the area to repaint are formatted, so the cost does not depend on the
    // dump's length.
    for (int row = std::max(0, area.top() / lh); row <= area.bottom() / lh; ++row) {
        const std::uint64_t line = topLine_ + static_cast<std::uint64_t>(row);
        if (line >= shown_)
            break;
        const int y = row * lh;
        const bool isSelected = selected_ && line >= first && line <= last;
        if (isSelected)
            painter.fillRect(0, y, width, lh, pal.brush(QPalette::Highlight));
        QString text;
        try {
            text = lineText(line);
        } catch (const std::bad_alloc&) {
            // Painting runs from the event loop, where nothing may be thrown: the line is
            // made again at the next paint.
            text = QStringLiteral("(out of memory: the line cannot be shown now)");
        }
        // Checked after lineText, because reading a line can itself change the dump's size.
        // Starting over is put off to the event loop, since it resets the scroll bar and selection
        // this paint is using.
        if (dump_->size() != shown_ && !updating_) [[unlikely]] {
            // The dump's file changed since its run: the view starts over with the notice.
            QTimer::singleShot(0, this, [this] {
                // Tested again because several paints may have queued this before the first one
                // ran; after that one the sizes agree and the rest do nothing.
                if (dump_->size() != shown_ && !updating_) {
                    clear();
                    linesChanged();
                }
            });
            break;
        }
        painter.setPen(pal.color(isSelected ? QPalette::HighlightedText : QPalette::Text));
        painter.drawText(textMargin, y + ascent, text);
        if (selected_ && line == cursor_ && hasFocus()) {
            painter.setPen(QPen(pal.color(isSelected ? QPalette::HighlightedText : QPalette::Text), 1, Qt::DotLine));
            // With a one-pixel pen drawRect covers one pixel more than the given size, hence the 1
            // taken off each side.
            painter.drawRect(0, y, width - 1, lh - 1);
        }
    }
}

void DumpView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A new height changes the lines per page, and with it the bar's range and the last possible
    // top line.
    updateScrollBar();
}

void DumpView::changeEvent(QEvent* event)
{
    QAbstractScrollArea::changeEvent(event);
    if (event->type() == QEvent::FontChange)
        updateScrollBar();
}

void DumpView::keyPressEvent(QKeyEvent* event)
{
    if (event->matches(QKeySequence::Copy)) {
        guarded([this] { copy(); });
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
        return;
    }
    if (shown_ == 0) {
        event->ignore();
        return;
    }
    const bool extend = event->modifiers().testFlag(Qt::ShiftModifier);
    const std::uint64_t page = linesPerPage();
    // Without a selection, paging starts from what is in sight, not from a cursor left over from
    // earlier.
    const std::uint64_t from = selected_ ? cursor_ : topLine_;
    const std::uint64_t last = shown_ - 1;
    std::uint64_t to = from;
    switch (event->key()) {
    // With no cursor yet, the first arrow puts it on the top line.
    case Qt::Key_Up: to = selected_ && from > 0 ? from - 1 : from; break;
    case Qt::Key_Down: to = selected_ ? std::min(from + 1, last) : from; break;
    case Qt::Key_PageUp: to = from > page ? from - page : 0; break;
    case Qt::Key_PageDown: to = std::min(from + page, last); break;
    case Qt::Key_Home: to = 0; break;
    case Qt::Key_End: to = last; break;
    default:
        // The dump is output: typing into it is dropped.
        event->ignore();
        return;
    }
    moveCursor(to, extend);
}

void DumpView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || shown_ == 0)
        return;
    const int y = event->position().toPoint().y();
    moveCursor(lineAt(y), event->modifiers().testFlag(Qt::ShiftModifier));
    // Set only by a left press on existing lines; moves and timer ticks do nothing without it.
    dragging_ = true;
}

void DumpView::dragTo(int y)
{
    dragY_ = y;
    // Outside the viewport the timer takes over, so scrolling goes on while the pointer rests. A
    // running timer is not started again, as frequent mouse moves would keep putting off its next
    // tick.
    if (y < 0 || y >= viewport()->height()) {
        if (!autoScroll_.isActive())
            autoScroll_.start(50, this);
    } else {
        autoScroll_.stop();
        moveCursor(lineAt(y), true);
    }
}

void DumpView::mouseMoveEvent(QMouseEvent* event)
{
    if (dragging_ && event->buttons().testFlag(Qt::LeftButton))
        dragTo(event->position().toPoint().y());
}

void DumpView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) {
        dragging_ = false;
        autoScroll_.stop();
    }
}

void DumpView::timerEvent(QTimerEvent* event)
{
    if (event->timerId() != autoScroll_.timerId()) {
        QAbstractScrollArea::timerEvent(event);
        return;
    }
    if (!dragging_ || shown_ == 0) {
        autoScroll_.stop();
        return;
    }
    // The further the pointer is outside, the faster the view scrolls.
    const int lh = lineHeight();
    const int h = viewport()->height();
    if (dragY_ < 0) {
        // With lines of 16 pixels, a pointer 40 pixels above the view scrolls 1 + 40 / 16 = 3
        // lines per tick. The selection is then extended to the new top line, or below the view to
        // the last whole line.
        scrollBy(-(1 + (-dragY_) / lh));
        moveCursor(topLine_, true);
    } else {
        scrollBy(1 + (dragY_ - h) / lh);
        moveCursor(std::min(topLine_ + linesPerPage() - 1, shown_ - 1), true);
    }
}

void DumpView::wheelEvent(QWheelEvent* event)
{
    // Three lines per notch, also when the scroll bar is scaled.
    wheelDelta_ += event->angleDelta().y();
    // A usual notch reports 120, which gives 3 lines. What is left over is kept, so fine steps add
    // up: three events of 15 make 45, which scrolls one line and keeps 5.
    const int lines = wheelDelta_ / 40;
    wheelDelta_ -= lines * 40;
    if (lines != 0)
        scrollBy(-static_cast<std::int64_t>(lines));
    event->accept();
}

void DumpView::contextMenuEvent(QContextMenuEvent* event)
{
    // exec returns only when the menu has closed, so it can be deleted at the end of this handler.
    const std::unique_ptr<QMenu> menu(createContextMenu());
    menu->exec(event->globalPos());
}

}  // namespace app
