// A picture, zoomed and scrolled: the map window's view. Draws only the part in sight,
// nearest pixel, so painting costs the same at every zoom; a drag scrolls, the wheel zooms
// about the pointer, hovering and clicking name a pixel.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointF>

#include <optional>

namespace app {

class MapView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    // A new picture keeps the zoom when the old one had the same size.
    void setImage(const QImage& image);
    const QImage& image() const noexcept { return image_; }

    // Screen pixels per map pixel.
    double zoom() const noexcept { return zoom_; }
    // Zooms about a point of the viewport (its centre when none is given).
    void setZoom(double zoom, std::optional<QPointF> about = std::nullopt);
    void zoomBy(double factor, std::optional<QPointF> about = std::nullopt);
    // The whole picture in the window.
    void fit();
    double fitZoom() const;
    static constexpr double maxZoom = 64;

    // The map pixel under a point of the viewport; nothing off the picture.
    std::optional<QPoint> pixelAt(QPointF point) const;
    // Where the top left corner of map pixel (x, y) is in the viewport.
    QPointF placeOf(QPoint pixel) const;

signals:
    void hovered(std::optional<QPoint> pixel);
    void clicked(QPoint pixel);
    void zoomChanged(double zoom);

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void showEvent(QShowEvent* event) override;

private:
    double minZoom() const;
    void startZoom();
    void updateScrollBars();
    // The viewport position of the picture's top left corner.
    QPointF origin() const;

    QImage image_;
    double zoom_ = 1;
    bool startZoomPending_ = false;
    bool dragging_ = false;
    bool dragged_ = false;
    QPoint pressAt_;
    QPoint pressScroll_;
};

}  // namespace app
