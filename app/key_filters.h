// Event filters of the main window: Enter on a push button, the ID list's keys, tooltips
// made when they show.
#pragma once

#include <QObject>

#include <functional>

class QKeyEvent;
class QTreeView;

namespace app {

// Enter and the keypad's Enter, with no other modifier.
bool isEnter(const QKeyEvent& key);

// Enter and the keypad's Enter press a focused push button, as on the platform the window
// comes from (Qt's buttons take only Space).
class EnterPressesButton final : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// The ID list's keys: Ctrl+C copies its selected rows (in place of the view's own copy of
// one cell), Enter finds the current row's land tiles in the dump.
class PairListKeys final : public QObject {
public:
    PairListKeys(QTreeView* list, std::function<void()> copyRows, std::function<void(int row)> findRow);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QTreeView* list_;
    std::function<void()> copyRows_;
    std::function<void(int)> findRow_;
};

// Keeps a widget's tooltip current: refresh runs each time the tooltip is about to show.
class TipRefresh final : public QObject {
public:
    TipRefresh(QObject* parent, std::function<void()> refresh) : QObject(parent), refresh_(std::move(refresh)) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void()> refresh_;
};

}  // namespace app
