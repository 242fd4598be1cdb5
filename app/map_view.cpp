/*
 * Shows a picture through a zoomed, scrolled viewport. zoom_, size_ and the two scroll bars fix
 * what is seen: origin() turns them into the picture's place, and painting, hit tests and
 * partInSight go through it. Input ends in setZoom or in new scroll bar values, and both lead to a
 * repaint. setMap must come first, since an empty size_ means there is nothing to draw or zoom.
 * When zoom_, size_ or the viewport changes, updateScrollBars has to run before scroll values are
 * set, because the bars clamp to their range.
 */
#include "map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <vector>

namespace app {

namespace {

// Presses that move less than this are clicks; more, and they drag the map.
constexpr int dragDistance = 4;

}  // namespace

MapView::MapView(QWidget* parent) : QAbstractScrollArea(parent)
{
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setFocusPolicy(Qt::StrongFocus);
    // Without tracking, Qt sends moves only while a button is held, and hovered would miss a
    // pointer that just passes over.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->setBackgroundRole(QPalette::Dark);
    // paintEvent covers the picture's area alone, so the border around it and its transparent
    // pixels show this background.
    viewport()->setAutoFillBackground(true);
}

void MapView::setImage(const QImage& image)
{
    setMap(image.size(), image, 1, {});
}

// The part cached by detailFor is dropped, so new pixels are not mixed with old ones. An equal
// size keeps zoom and scroll, which lets a map be recoloured in place. A null overview empties
// size_, so the picture after it starts at a zoom of its own.
void MapView::setMap(QSize size, const QImage& overview, int scale, Detail detail)
{
    const bool sameSize = size == size_;
    image_ = overview;
    size_ = overview.isNull() ? QSize() : size;
    scale_ = std::max(1, scale);
    detail_ = std::move(detail);
    detailImage_ = {};
    detailPart_ = {};
    if (!sameSize) {
        // The first zoom needs the viewport's size, which a window not shown yet lacks.
        startZoomPending_ = !isVisible();
        startZoom();
    }
    updateScrollBars();
    viewport()->update();
    emit zoomChanged(zoom_);
}

void MapView::startZoom()
{
    // A map far wider than the window opens at the power of two that fills most of the
    // window's height; one that fits, whole.
    const double fitted = fitZoom();
    if (fitted >= 1 || size_.isEmpty()) {
        zoom_ = fitted;
    } else {
        // A 1024 × 64 map in an 800 × 320 viewport fits at 0.78. 320 / 64 is 5, its log2 rounds
        // down to 2, and the zoom starts at 4.
        const double tall = viewport()->height() / std::max(1.0, double(size_.height()));
        zoom_ = std::clamp(std::exp2(std::floor(std::log2(std::max(1.0, tall)))), 1.0, maxZoom);
    }
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

// The viewport now has its real size, so a zoom worked out while hidden is replaced.
void MapView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    if (startZoomPending_) {
        startZoomPending_ = false;
        startZoom();
        viewport()->update();
        emit zoomChanged(zoom_);
    }
}

// The lower bound keeps the zoom above zero even for a viewport without width or height; other
// methods divide by it.
double MapView::fitZoom() const
{
    if (size_.isEmpty())
        return 1;
    const double w = viewport()->width() / double(size_.width());
    const double h = viewport()->height() / double(size_.height());
    return std::clamp(std::min(w, h), 1e-6, maxZoom);
}

// A small picture fits at more than 1 and can still be taken down to 1; a large one stops where it
// fits.
double MapView::minZoom() const { return std::max(1e-6, std::min(1.0, fitZoom())); }

void MapView::setZoom(double zoom, std::optional<QPointF> about)
{
    if (size_.isEmpty())
        return;
    zoom = std::clamp(zoom, minZoom(), maxZoom);
    const QPointF at = about.value_or(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
    // The map point under `at` stays under it.
    const QPointF before = origin();
    // This needs the old zoom, so it precedes the assignment. With at 100, origin -300 and zoom 2
    // the point is 200; at zoom 4 the scroll value becomes 200 * 4 - 100 = 700, and the point is
    // at 100 again.
    const QPointF mapPoint = (at - before) / zoom_;
    zoom_ = zoom;
    // The new range comes first: setValue clamps to it, and zooming in would stop at the old end.
    // A picture smaller than the viewport has a range of 0 and is centred by origin() instead.
    updateScrollBars();
    const auto toValue = [](double v) { return static_cast<int>(std::lround(v)); };
    horizontalScrollBar()->setValue(toValue(mapPoint.x() * zoom_ - at.x()));
    verticalScrollBar()->setValue(toValue(mapPoint.y() * zoom_ - at.y()));
    viewport()->update();
    emit zoomChanged(zoom_);
}

void MapView::zoomBy(double factor, std::optional<QPointF> about) { setZoom(zoom_ * factor, about); }

namespace {

// The round zooms, smallest first: a 1-2-5 series (with a quarter) below 100 %, then the
// whole numbers that double every second step.
const std::vector<double>& zoomSteps()
{
    // Built on first use. The decades stop below 0.5, so 1 comes from the second loop alone, which
    // adds 1, 2, 3, 4, 6, 8 and so on to 64. 0.25 is appended after 0.5, hence the sort.
    static const std::vector<double> steps = [] {
        std::vector<double> s;
        for (double decade = 1e-6; decade < 0.5; decade *= 10)
            for (double m : {1.0, 2.0, 5.0})
                s.push_back(m * decade);
        s.push_back(0.25);
        for (double z = 1; z <= MapView::maxZoom; z *= 2) {
            s.push_back(z);
            if (z >= 2 && z * 1.5 < MapView::maxZoom)
                s.push_back(z * 1.5);
        }
        std::sort(s.begin(), s.end());
        return s;
    }();
    return steps;
}

// Zooms this close are the same figure.
constexpr double sameZoom = 1e-9;

}  // namespace

double MapView::stepAbove(double zoom)
{
    const std::vector<double>& steps = zoomSteps();
    // The margin passes over a step that equals the zoom but for rounding. 2 gives 3, and an odd
    // 0.13 gives 0.2.
    const auto it = std::upper_bound(steps.begin(), steps.end(), zoom * (1 + sameZoom));
    return it == steps.end() ? maxZoom : *it;
}

double MapView::stepBelow(double zoom)
{
    const std::vector<double>& steps = zoomSteps();
    const auto it = std::lower_bound(steps.begin(), steps.end(), zoom * (1 - sameZoom));
    // lower_bound finds the first step not below the zoom, so the one before it is the answer: 3
    // gives 2, and 0.13 gives 0.1.
    return it == steps.begin() ? steps.front() : *std::prev(it);
}

void MapView::zoomIn(std::optional<QPointF> about) { setZoom(stepAbove(zoom_), about); }

void MapView::zoomOut(std::optional<QPointF> about) { setZoom(stepBelow(zoom_), about); }

void MapView::fit()
{
    setZoom(fitZoom());
}

QPointF MapView::origin() const
{
    const double w = size_.width() * zoom_;
    const double h = size_.height() * zoom_;
    // A picture smaller than the window stands in its middle.
    const double x = w < viewport()->width() ? (viewport()->width() - w) / 2 : -horizontalScrollBar()->value();
    const double y = h < viewport()->height() ? (viewport()->height() - h) / 2 : -verticalScrollBar()->value();
    // Whole pixels, so that a centred picture does not start halfway into a screen pixel: 200.5
    // becomes 200.
    return {std::floor(x), std::floor(y)};
}

std::optional<QPoint> MapView::pixelAt(QPointF point) const
{
    if (size_.isEmpty())
        return std::nullopt;
    const QPointF p = (point - origin()) / zoom_;
    // A plain cast would turn -0.5 into 0 and take a point just left of the picture for its first
    // column; floor gives -1, which is refused.
    const double x = std::floor(p.x());
    const double y = std::floor(p.y());
    if (x < 0 || y < 0 || x >= size_.width() || y >= size_.height())
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

QPointF MapView::placeOf(QPoint pixel) const { return origin() + QPointF(pixel) * zoom_; }

void MapView::updateScrollBars()
{
    // Rounded up so that the last fraction of a pixel can be reached: 1000.2 of content on a page
    // of 800 gives a range of 0 to 201.
    const auto span = [](double content, int page) {
        return std::max(0, static_cast<int>(std::ceil(content)) - page);
    };
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    horizontalScrollBar()->setRange(0, span(size_.width() * zoom_, vw));
    horizontalScrollBar()->setPageStep(vw);
    horizontalScrollBar()->setSingleStep(std::max(1, vw / 20));
    verticalScrollBar()->setRange(0, span(size_.height() * zoom_, vh));
    verticalScrollBar()->setPageStep(vh);
    verticalScrollBar()->setSingleStep(std::max(1, vh / 20));
}

QRect MapView::partInSight() const
{
    if (size_.isEmpty())
        return {};
    const QPointF o = origin();
    const QPointF topLeft = (QPointF(0, 0) - o) / zoom_;
    const QPointF bottomRight = (QPointF(viewport()->width(), viewport()->height()) - o) / zoom_;
    const QRect whole(QPoint(0, 0), size_);
    // QRect's second corner is inclusive, hence the - 1: an edge at 10.3 rounds up to 11, and
    // pixel 10 is the last in sight.
    return QRect(QPoint(static_cast<int>(std::floor(topLeft.x())), static_cast<int>(std::floor(topLeft.y()))),
                 QPoint(static_cast<int>(std::ceil(bottomRight.x())) - 1, static_cast<int>(std::ceil(bottomRight.y())) - 1))
        .intersected(whole);
}

// The pointer is to the cached member and holds until the next call or setMap. After a null answer
// the cache stays empty: the caller draws the overview, and the next paint asks again.
const QImage* MapView::detailFor(const QRect& sight)
{
    if (!detailPart_.contains(sight)) {
        // A margin of half the part in sight each way, so that scrolling a little reads nothing.
        const int mx = sight.width() / 2;
        const int my = sight.height() / 2;
        // A 200 × 100 sight asks for up to 400 × 200, cut at the map's edges.
        const QRect part = sight.adjusted(-mx, -my, mx, my).intersected(QRect(QPoint(0, 0), size_));
        detailImage_ = {};  // the part before lets go of its pixels first
        detailPart_ = {};
        QImage made = detail_(part);
        if (made.isNull())
            return nullptr;
        detailImage_ = std::move(made);
        detailPart_ = part;
    }
    return &detailImage_;
}

void MapView::paintEvent(QPaintEvent* event)
{
    if (size_.isEmpty())
        return;
    QPainter painter(viewport());
    const QPointF o = origin();
    const QRectF whole(o, QSizeF(size_.width() * zoom_, size_.height() * zoom_));
    const QRectF target = whole.intersected(QRectF(event->rect()));
    if (target.isEmpty())
        return;
    // Only the part in sight is scaled, pixel for pixel without smoothing.
    const QRectF source((target.topLeft() - o) / zoom_, target.size() / zoom_);
    // zoom_ * scale_ is the screen size of one overview pixel: at scale 4 the detail takes over
    // above zoom 0.25. At scale 1 the overview is already the full-size picture.
    if (scale_ > 1 && zoom_ * scale_ > 1 && detail_) {
        // The overview would show its pixels larger than the screen's: the map's own.
        const QRect sight = source.toAlignedRect().intersected(QRect(QPoint(0, 0), size_));
        if (const QImage* detail = detailFor(sight)) {
            // source counts from the map's corner and the cached image from detailPart_'s, so the
            // difference is taken off.
            painter.drawImage(target, *detail, source.translated(-QPointF(detailPart_.topLeft())));
            return;
        }
    }
    const QRectF overview(source.topLeft() / scale_, source.size() / scale_);
    painter.drawImage(target, image_, overview);
}

void MapView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A larger window raises the zoom that fits, so a picture shown whole grows with it.
    if (zoom_ < minZoom())
        zoom_ = minZoom();
    updateScrollBars();
    emit zoomChanged(zoom_);
}

// The scroll bars lead here when their values change, so setting a value is enough to repaint.
void MapView::scrollContentsBy(int, int) { viewport()->update(); }

void MapView::wheelEvent(QWheelEvent* event)
{
    const int delta = event->angleDelta().y();
    if (delta == 0 || (event->modifiers() & Qt::ShiftModifier)) {
        // Shift or a sideways wheel scrolls across.
        const int across = delta != 0 ? delta : event->angleDelta().x();
        horizontalScrollBar()->setValue(horizontalScrollBar()->value() - across);
        event->accept();
        return;
    }
    // A notch of the wheel (120 in eighths of a degree) is one zoom step; a touchpad's
    // small deltas add up to notches.
    wheelDelta_ += delta;
    // Deltas of 50, 50 and 50 make 150: one step, with 30 kept for the next event. One event may
    // also hold several notches, hence the loop.
    for (; wheelDelta_ >= 120; wheelDelta_ -= 120)
        zoomIn(event->position());
    for (; wheelDelta_ <= -120; wheelDelta_ += 120)
        zoomOut(event->position());
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    dragging_ = true;
    dragged_ = false;
    pressAt_ = event->position().toPoint();
    // Drags are measured from the press and not from the last move, so the map meets the pointer
    // again after it went past the end of the range and came back.
    pressScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Once set, dragged_ stays until the next press, so a drag that returns to its start is not
    // taken for a click.
    if (dragging_ && (dragged_ || (at - pressAt_).manhattanLength() >= dragDistance)) {
        dragged_ = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
        horizontalScrollBar()->setValue(pressScroll_.x() - (at.x() - pressAt_.x()));
        verticalScrollBar()->setValue(pressScroll_.y() - (at.y() - pressAt_.y()));
    }
    emit hovered(pixelAt(event->position()));
}

void MapView::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton || !dragging_)
        return QAbstractScrollArea::mouseReleaseEvent(event);
    dragging_ = false;
    viewport()->setCursor(Qt::CrossCursor);
    if (!dragged_)
        if (const std::optional<QPoint> pixel = pixelAt(event->position()))
            emit clicked(*pixel);
}

void MapView::leaveEvent(QEvent* event)
{
    QAbstractScrollArea::leaveEvent(event);
    emit hovered(std::nullopt);
}

}  // namespace app
