/*
 * Handles key presses and tooltip events before the watched widget sees them. A filter that
 * returns true ends the event there; whatever it does not handle goes on through
 * QObject::eventFilter to the widget. isEnter gives both key filters the same notion of Enter.
 */
#include "key_filters.h"

#include <QAbstractButton>
#include <QKeyEvent>
#include <QTreeView>

namespace app {

bool isEnter(const QKeyEvent& key)
{
    // Qt sets KeypadModifier on the keypad's Enter, so that bit is masked out; Shift+Enter still
    // fails.
    return (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) &&
           (key.modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
}

bool EnterPressesButton::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    auto* button = qobject_cast<QAbstractButton*>(watched);
    if (button && isEnter(key)) {
        // A held Enter clicks once: its repeats are swallowed, as is Enter on a disabled button.
        if (!key.isAutoRepeat() && button->isEnabled())
            button->click();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

PairListKeys::PairListKeys(QTreeView* list, std::function<void()> copyRows, std::function<void(int row)> findRow)
    : QObject(list), list_(list), copyRows_(std::move(copyRows)), findRow_(std::move(findRow))
{
}

bool PairListKeys::eventFilter(QObject* watched, QEvent* event)
{
    if (watched != list_ || event->type() != QEvent::KeyPress)
        return QObject::eventFilter(watched, event);
    const auto& key = static_cast<const QKeyEvent&>(*event);
    if (key.matches(QKeySequence::Copy)) {
        copyRows_();
        return true;
    }
    // Enter that ends an edit of a caption reaches the list too, after the editor, while the
    // new caption is still on its way to the row: it only ends the edit.
    if (isEnter(key)) {
        const QModelIndex current = list_->currentIndex();
        // indexWidget is non-null while the row's editor is open.
        if (current.isValid() && !list_->indexWidget(current))
            findRow_(current.row());
        return true;
    }
    return QObject::eventFilter(watched, event);
}

bool TipRefresh::eventFilter(QObject* watched, QEvent* event)
{
    // The event still goes on, so the widget handles it after the refresh.
    if (event->type() == QEvent::ToolTip)
        refresh_();
    return QObject::eventFilter(watched, event);
}

}  // namespace app
