/*
 * Shows an image in a scroll area at a chosen zoom and turns viewport points back into image
 * pixels. Painting, hit testing and zooming about a point all start from origin(), which works
 * from zoom_, the viewport size and the scroll bar values. After a change of zoom_ or of the
 * viewport, updateScrollBars() therefore has to run before the bars are moved. Wheel and drag end
 * in setZoom() or in a new scroll bar value, and the repaint follows from there.
 */
#include "map_view.h"

#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>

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
    // Without tracking, moves arrive only while a button is held, and hovered() would stay silent
    // until a drag.
    viewport()->setMouseTracking(true);
    viewport()->setCursor(Qt::CrossCursor);
    viewport()->setBackgroundRole(QPalette::Dark);
    viewport()->setAutoFillBackground(true);
}

void MapView::setImage(const QImage& image)
{
    // Compared before image_ is replaced. Going from a picture to a null image changes the size
    // too, so zoom_ returns to 1 and the next picture gets a starting zoom of its own.
    const bool sameSize = image.size() == image_.size();
    image_ = image;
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
    if (fitted >= 1 || image_.isNull()) {
        zoom_ = fitted;
    } else {
        // A 5000 x 64 picture in an 800 x 300 viewport: 300 / 64 is 4.69, rounded down to the
        // power of two 4, so the picture is 256 pixels tall. A picture taller than the viewport
        // starts at 1.
        const double tall = viewport()->height() / std::max(1.0, double(image_.height()));
        zoom_ = std::clamp(std::exp2(std::floor(std::log2(std::max(1.0, tall)))), 1.0, maxZoom);
    }
    updateScrollBars();
    horizontalScrollBar()->setValue(0);
    verticalScrollBar()->setValue(0);
}

void MapView::showEvent(QShowEvent* event)
{
    QAbstractScrollArea::showEvent(event);
    // Clearing the flag keeps the user's zoom when the window is hidden and shown again.
    if (startZoomPending_) {
        startZoomPending_ = false;
        startZoom();
        viewport()->update();
        emit zoomChanged(zoom_);
    }
}

double MapView::fitZoom() const
{
    if (image_.isNull())
        return 1;
    const double w = viewport()->width() / double(image_.width());
    const double h = viewport()->height() / double(image_.height());
    // The smaller ratio lets both sides fit. The lower bound keeps the result above zero for a
    // viewport without width or height, because zoom_ is a divisor elsewhere.
    return std::clamp(std::min(w, h), 1e-6, maxZoom);
}

double MapView::minZoom() const { return std::max(1e-6, std::min(1.0, fitZoom())); }

void MapView::setZoom(double zoom, std::optional<QPointF> about)
{
    if (image_.isNull())
        return;
    zoom = std::clamp(zoom, minZoom(), maxZoom);
    const QPointF at = about.value_or(QPointF(viewport()->width() / 2.0, viewport()->height() / 2.0));
    // The map point under `at` stays under it.
    const QPointF before = origin();
    // Needs the old zoom_, so it comes before the assignment. With `at` 100, origin -300 and zoom
    // 2 the map point is 200; at zoom 4 the scroll value becomes 200 * 4 - 100 = 700, which puts
    // the point at 100 again.
    const QPointF mapPoint = (at - before) / zoom_;
    zoom_ = zoom;
    // The new ranges come first: a scroll bar clamps its value to its range, and the old range may
    // be too short after zooming in.
    updateScrollBars();
    const auto toValue = [](double v) { return static_cast<int>(std::lround(v)); };
    horizontalScrollBar()->setValue(toValue(mapPoint.x() * zoom_ - at.x()));
    verticalScrollBar()->setValue(toValue(mapPoint.y() * zoom_ - at.y()));
    viewport()->update();
    emit zoomChanged(zoom_);
}

void MapView::zoomBy(double factor, std::optional<QPointF> about) { setZoom(zoom_ * factor, about); }

void MapView::fit()
{
    setZoom(fitZoom());
}

QPointF MapView::origin() const
{
    const double w = image_.width() * zoom_;
    const double h = image_.height() * zoom_;
    // A picture smaller than the window stands in its middle.
    const double x = w < viewport()->width() ? (viewport()->width() - w) / 2 : -horizontalScrollBar()->value();
    const double y = h < viewport()->height() ? (viewport()->height() - h) / 2 : -verticalScrollBar()->value();
    return {std::floor(x), std::floor(y)};
}

std::optional<QPoint> MapView::pixelAt(QPointF point) const
{
    if (image_.isNull())
        return std::nullopt;
    const QPointF p = (point - origin()) / zoom_;
    // Rounded down, not cut off: a cast would turn -0.4 into 0 and count a point just left of the
    // picture as column 0.
    const double x = std::floor(p.x());
    const double y = std::floor(p.y());
    if (x < 0 || y < 0 || x >= image_.width() || y >= image_.height())
        return std::nullopt;
    return QPoint(static_cast<int>(x), static_cast<int>(y));
}

QPointF MapView::placeOf(QPoint pixel) const { return origin() + QPointF(pixel) * zoom_; }

void MapView::updateScrollBars()
{
    // Rounded up so that a last partial pixel can be scrolled to: 499.5 pixels of content on a
    // page of 400 give a range of 100.
    const auto span = [](double content, int page) {
        return std::max(0, static_cast<int>(std::ceil(content)) - page);
    };
    const int vw = viewport()->width();
    const int vh = viewport()->height();
    horizontalScrollBar()->setRange(0, span(image_.width() * zoom_, vw));
    horizontalScrollBar()->setPageStep(vw);
    horizontalScrollBar()->setSingleStep(std::max(1, vw / 20));
    verticalScrollBar()->setRange(0, span(image_.height() * zoom_, vh));
    verticalScrollBar()->setPageStep(vh);
    verticalScrollBar()->setSingleStep(std::max(1, vh / 20));
}

void MapView::paintEvent(QPaintEvent* event)
{
    if (image_.isNull())
        return;
    QPainter painter(viewport());
    const QPointF o = origin();
    const QRectF whole(o, QSizeF(image_.width() * zoom_, image_.height() * zoom_));
    const QRectF target = whole.intersected(QRectF(event->rect()));
    if (target.isEmpty())
        return;
    // Only the part in sight is scaled, pixel for pixel without smoothing.
    const QRectF source((target.topLeft() - o) / zoom_, target.size() / zoom_);
    painter.drawImage(target, image_, source);
}

void MapView::resizeEvent(QResizeEvent* event)
{
    QAbstractScrollArea::resizeEvent(event);
    // A larger window raises the smallest zoom of a large picture: if its fit goes from 0.25 to
    // 0.5, a zoom of 0.25 is lifted to 0.5.
    if (zoom_ < minZoom())
        zoom_ = minZoom();
    updateScrollBars();
    emit zoomChanged(zoom_);
}

// The whole viewport is repainted because origin() reads the bars; code that moves them gets its
// repaint from here.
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
    // A notch of the wheel zooms by the square root of two.
    zoomBy(std::exp2(delta / 240.0), event->position());
    event->accept();
}

void MapView::mousePressEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton)
        return QAbstractScrollArea::mousePressEvent(event);
    dragging_ = true;
    dragged_ = false;
    pressAt_ = event->position().toPoint();
    pressScroll_ = {horizontalScrollBar()->value(), verticalScrollBar()->value()};
}

void MapView::mouseMoveEvent(QMouseEvent* event)
{
    const QPoint at = event->position().toPoint();
    // Once the distance is passed, dragged_ holds until the next press, so coming back to the
    // starting point does not turn the drag into a click.
    if (dragging_ && (dragged_ || (at - pressAt_).manhattanLength() >= dragDistance)) {
        dragged_ = true;
        viewport()->setCursor(Qt::ClosedHandCursor);
        // Measured from the press, not from the previous move, so the picture stays with the
        // pointer after hitting an edge. Pressed at x 100 with scroll 50, a move to 180 asks for
        // -30 and gets 0; back at 130 it is 20.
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
