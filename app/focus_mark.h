// A visible focus mark for a view that draws none of its own: a frame in the style's
// focus colour around the view while it holds the focus.
#pragma once

#include <QWidget>

namespace app {

class FocusMark final : public QWidget {
public:
    // The frame's width in pixels.
    static constexpr int width = 2;

    // Puts a mark on view; the view owns it.
    static FocusMark* attach(QWidget* view);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    explicit FocusMark(QWidget* view);
    void follow();

    QWidget* view_;
};

}  // namespace app
