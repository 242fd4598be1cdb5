// The dump's find bar: laid over the bottom edge of the dump while in use, so nothing of
// the window moves. A text box, "Next" and "Previous", "Match case" and "Whole line", and a
// note ("Not found", "Wrapped to the top", ...). A search that takes longer than a moment
// goes on in steps between which the window stays responsive; Esc stops it.
#pragma once

#include "dump/find.h"

#include <QFrame>

#include <chrono>
#include <cstdint>
#include <memory>

class QCheckBox;
class QLabel;
class QLineEdit;
class QToolButton;
class QShortcut;

namespace app {

class DumpView;

class FindBar : public QFrame {
    Q_OBJECT
public:
    explicit FindBar(DumpView* dump);
    ~FindBar() override;

    QLineEdit* text;
    QToolButton* next;
    QToolButton* previous;
    QCheckBox* matchCase;
    QCheckBox* wholeLine;
    QLabel* note;

    // Shows the bar and puts the focus into its text box, all of its text selected.
    void open();
    // Stops any search, hides the bar and gives the focus back to the dump.
    void close();
    // The next (previous) line after (before) the dump's selection that matches; opens the
    // bar instead when nothing has been searched for yet.
    void findNext();
    void findPrevious();
    // Shows the query in the bar (Whole line ticked) and selects its first line in the dump.
    void findFirst(const QString& query);
    // Searching waits while a run fills the dump.
    void setRunning(bool running);

    bool searching() const noexcept { return search_ != nullptr; }
    void stop();
    // True once a search has been asked for.
    bool searched() const noexcept { return searched_; }

signals:
    // A search ended: found, not found or stopped.
    void finished();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    struct Search;
    void place();
    void start(bool backward, std::uint64_t from);
    // One step of the search, within stepTime; work() runs it and ends a search that ran
    // out of memory with a message.
    void work();
    void step();
    void end(const QString& message);

    DumpView* dump_;
    QWidget* viewport_;  // the dump's, kept: the dump may be half destroyed when its events come
    QShortcut* stopKey_;
    std::unique_ptr<Search> search_;
    bool running_ = false;
    bool searched_ = false;
};

}  // namespace app
