/*
 * Keeps the controls of a form at fixed distances from its edges. add() records a control's four
 * distances against applied_, the form size that the present layout belongs to. A resize of the
 * form reaches apply() through the event filter; it places the controls from those distances and
 * then moves applied_ on. A label that has fitted itself to its text calls recapture(), or the
 * next resize would place it by outdated distances.
 */
#include "anchors.h"

#include <QEvent>
#include <QPainter>
#include <QTextOption>

#include <algorithm>
#include <utility>

namespace app {

Anchors::Anchors(QWidget* form, QSize designSize) : QObject(form), form_(form), applied_(designSize)
{
    form->installEventFilter(this);
}

void Anchors::capture(Entry& entry) const
{
    const QRect r = entry.control->geometry();
    entry.left = r.x();
    entry.top = r.y();
    // The far distances count from the control's end: in a width of 800, a control at x 700 that
    // is 80 wide gets right = 20.
    entry.right = applied_.width() - (r.x() + r.width());
    entry.bottom = applied_.height() - (r.y() + r.height());
}

const Anchors::Entry* Anchors::find(const QWidget* control) const
{
    const auto it = std::find_if(entries_.begin(), entries_.end(),
                                 [control](const Entry& e) { return e.control == control; });
    // The pointer leads into entries_, so it holds only until the next add().
    return it == entries_.end() ? nullptr : &*it;
}

Anchors::Entry* Anchors::find(const QWidget* control)
{
    return const_cast<Entry*>(std::as_const(*this).find(control));
}

void Anchors::add(QWidget* control, Qt::Edges edges)
{
    Entry entry{control, edges, 0, 0, 0, 0};
    capture(entry);
    entries_.push_back(entry);
}

void Anchors::recapture(QWidget* control)
{
    if (Entry* entry = find(control))
        capture(*entry);
}

QRect Anchors::placed(const QWidget* control, QSize size) const
{
    const Entry* e = find(control);
    if (!e)
        return control->geometry();
    // The length comes from the live geometry, so an axis that does not stretch keeps whatever
    // size the control has given itself since.
    QRect r = control->geometry();
    // One axis: anchored to both edges stretches, to the far edge only moves with it.
    const auto axis = [](bool nearEdge, bool farEdge, int nearDist, int farDist, int extent, int length,
                         int& pos, int& len) {
        if (nearEdge && farEdge) {
            pos = nearDist;
            // Distances of 10 and 10 in an extent of 1000 leave 980; an extent below their sum
            // gives 0, not a negative length.
            len = std::max(0, extent - nearDist - farDist);
        } else if (farEdge) {
            // With farDist 20 and length 80, an extent of 1000 puts the control at 900.
            pos = extent - farDist - length;
            len = length;
        } else {
            // Also the case of no edge at all: the control then stays at its near distance.
            pos = nearDist;
            len = length;
        }
    };
    int x = 0, y = 0, w = 0, h = 0;
    axis(e->edges.testFlag(Qt::LeftEdge), e->edges.testFlag(Qt::RightEdge), e->left, e->right, size.width(),
         r.width(), x, w);
    axis(e->edges.testFlag(Qt::TopEdge), e->edges.testFlag(Qt::BottomEdge), e->top, e->bottom, size.height(),
         r.height(), y, h);
    return {x, y, w, h};
}

void Anchors::apply()
{
    const QSize size = form_->size();
    for (const Entry& e : entries_) {
        if (e.control)
            e.control->setGeometry(placed(e.control, size));
    }
    // Set only after the moves: later captures measure against this size, so the controls must
    // already stand where it puts them.
    applied_ = size;
}

bool Anchors::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == form_ && event->type() == QEvent::Resize)
        apply();
    return QObject::eventFilter(watched, event);
}

AutoSizeLabel::AutoSizeLabel(const QString& text, QWidget* parent, Anchors* anchors, Grow grow)
    : QLabel(parent), anchors_(anchors), growsLeft_(grow == Grow::Left)
{
    QLabel::setText(text);
}

void AutoSizeLabel::setLeftLimit(std::function<int()> leftLimit) { leftLimit_ = std::move(leftLimit); }

void AutoSizeLabel::paintEvent(QPaintEvent* event)
{
    const QRect area = contentsRect();
    if (fontMetrics().horizontalAdvance(text()) <= area.width()) {
        QLabel::paintEvent(event);
        return;
    }
    // Narrower than its text: the middle gives way, both ends stay readable.
    QPainter painter(this);
    painter.setPen(palette().color(foregroundRole()));
    painter.drawText(area, Qt::AlignLeft | Qt::AlignVCenter,
                     fontMetrics().elidedText(text(), Qt::ElideMiddle, area.width()));
}

void AutoSizeLabel::setCaption(const QString& text)
{
    if (text == QLabel::text())
        return;
    QLabel::setText(text);
    fitToText();
}

void AutoSizeLabel::fitToText()
{
    const QSize hint = sizeHint();
    const QRect old = geometry();
    int width = hint.width();
    if (growsLeft_ && leftLimit_) {
        setToolTip(text());
        // With the right edge at 300, a hint of 120 and a limit of 200, the width becomes 100 and
        // x below becomes 200. A limit beyond the right edge gives width 0.
        width = std::max(0, std::min(width, old.x() + old.width() - leftLimit_()));
    }
    const int x = growsLeft_ ? old.x() + old.width() - width : old.x();
    setGeometry(x, old.y(), width, hint.height());
    if (anchors_)
        anchors_->recapture(this);
}

}  // namespace app
