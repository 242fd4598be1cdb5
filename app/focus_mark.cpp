/*
 * Draws a frame over a view while the view has the focus. The mark is a child widget covering the
 * view, and its event filter on the view resizes, shows and hides it.
 */
#include "focus_mark.h"

#include <QEvent>
#include <QPainter>
#include <QRegion>

namespace app {

FocusMark::FocusMark(QWidget* view) : QWidget(view), view_(view)
{
    setObjectName(QStringLiteral("FocusMark"));
    // Clicks on the frame go through to the view below.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    view->installEventFilter(this);
    follow();
    // The view may hold the focus already, with no FocusIn to come.
    setVisible(view->hasFocus());
}

FocusMark* FocusMark::attach(QWidget* view) { return new FocusMark(view); }

void FocusMark::follow()
{
    setGeometry(view_->rect());
    // Only the frame belongs to the mark, so what the view paints inside it never
    // passes through the mark.
    const QRect all = rect();
    // For a view of 100 by 50 and a width of 2, the inner 96 by 46 pixels are cut out.
    setMask(QRegion(all).subtracted(QRegion(all.adjusted(width, width, -width, -width))));
    raise();
}

bool FocusMark::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == view_) {
        switch (event->type()) {
        case QEvent::Resize: follow(); break;
        case QEvent::FocusIn: setVisible(true); break;
        case QEvent::FocusOut: setVisible(false); break;
        default: break;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void FocusMark::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const QColor colour = view_->palette().color(QPalette::Active, QPalette::Highlight);
    const QRect all = rect();
    p.fillRect(QRect(all.left(), all.top(), all.width(), width), colour);
    // bottom() is the last row inside: at height 50, rows 48 and 49 are filled.
    p.fillRect(QRect(all.left(), all.bottom() - width + 1, all.width(), width), colour);
    p.fillRect(QRect(all.left(), all.top(), width, all.height()), colour);
    p.fillRect(QRect(all.right() - width + 1, all.top(), width, all.height()), colour);
}

}  // namespace app
