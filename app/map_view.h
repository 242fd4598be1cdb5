// A picture, zoomed and scrolled: the map window's view. Draws only the part in sight,
// nearest pixel, so painting costs the same at every zoom; a drag scrolls, the wheel zooms
// about the pointer, hovering and clicking name a pixel. A large map is held as an
// overview (one pixel for scale × scale of the map's) and, where the overview's pixels
// would be larger than the screen's, the part in sight is asked for at full size.
#pragma once

#include <QAbstractScrollArea>
#include <QImage>
#include <QPoint>
#include <QPointF>

#include <functional>
#include <optional>

namespace app {

class MapView final : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit MapView(QWidget* parent = nullptr);

    // A new picture keeps the zoom when the old one had the same size.
    void setImage(const QImage& image);
    // The pixels of a part of the map at full size, or a null image when they cannot be had.
    using Detail = std::function<QImage(const QRect& part)>;
    // A map of size shown by its overview, each of whose pixels stands for scale × scale
    // of the map's; detail gives the part in sight at fine zooms.
    void setMap(QSize size, const QImage& overview, int scale, Detail detail);
    // The overview (the whole picture when its scale is 1).
    const QImage& image() const noexcept { return image_; }
    QSize mapSize() const noexcept { return size_; }
    int scale() const noexcept { return scale_; }
    // The full-size part last drawn, and where it stands in the map.
    const QImage& detailImage() const noexcept { return detailImage_; }
    QRect detailPart() const noexcept { return detailPart_; }
    // The map's pixels in sight.
    QRect partInSight() const;

    // Screen pixels per map pixel.
    double zoom() const noexcept { return zoom_; }
    // Zooms about a point of the viewport (its centre when none is given).
    void setZoom(double zoom, std::optional<QPointF> about = std::nullopt);
    void zoomBy(double factor, std::optional<QPointF> about = std::nullopt);
    // To the next round zoom above or below the zoom shown (by steps: 10, 20, 25, 50, 100,
    // 200, 300, 400, 600, 800 % ...); fit may be an odd figure, the step after it is not.
    void zoomIn(std::optional<QPointF> about = std::nullopt);
    void zoomOut(std::optional<QPointF> about = std::nullopt);
    static double stepAbove(double zoom);
    static double stepBelow(double zoom);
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

    // The full-size pixels of the part in sight, made when the overview is too coarse.
    const QImage* detailFor(const QRect& sight);

    QImage image_;
    QSize size_;
    int scale_ = 1;
    Detail detail_;
    QImage detailImage_;
    QRect detailPart_;
    int wheelDelta_ = 0;
    double zoom_ = 1;
    bool startZoomPending_ = false;
    bool dragging_ = false;
    bool dragged_ = false;
    QPoint pressAt_;
    QPoint pressScroll_;
};

}  // namespace app
