/*
 * Searches the dump's lines from a bar laid over the bottom of the dump's viewport. A command
 * picks a start line and calls start(), which makes a Search and takes the first step at once; a
 * step that uses up its time queues the next one on the event loop, so the window keeps
 * responding. search_ is set only while a search is under way, and both end() and stop() drop it
 * and emit finished().
 */
#include "find_bar.h"

#include "dump_view.h"
#include "fault_points.h"
#include "message_boxes.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QShortcut>
#include <QTimer>

#include <new>

namespace app {

namespace {

// Lines read between two looks at the clock.
constexpr std::uint64_t sliceLines = std::uint64_t{1} << 20;
// How long a search runs before the window handles its messages again.
constexpr std::chrono::milliseconds stepTime{40};

}  // namespace

struct FindBar::Search {
    explicit Search(const dump::FindQuery& query) : matcher(query) {}
    dump::LineMatcher matcher;
    bool backward = false;
    std::uint64_t from = 0;      // where the search began
    std::uint64_t lines = 0;     // lines in the dump when it began
    std::uint64_t position = 0;  // the next line to read (backward: one past it)
    int phase = 0;               // 0: from the start point to the end; 1: wrapped
    // The dump's generation when the search began; step() gives up once the two differ, since the
    // line numbers kept here may then mean other lines.
    std::uint64_t generation = 0;
};

FindBar::FindBar(DumpView* dump) : QFrame(dump), dump_(dump), viewport_(dump->viewport())
{
    setObjectName(QStringLiteral("FindBar"));
    setFrameShape(QFrame::StyledPanel);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Button);

    text = new QLineEdit(this);
    text->setObjectName(QStringLiteral("FindText"));
    text->setClearButtonEnabled(false);
    next = new QToolButton(this);
    next->setText(QStringLiteral("Next"));
    next->setObjectName(QStringLiteral("FindNext"));
    previous = new QToolButton(this);
    previous->setText(QStringLiteral("Previous"));
    previous->setObjectName(QStringLiteral("FindPrevious"));
    matchCase = new QCheckBox(QStringLiteral("Match case"), this);
    matchCase->setObjectName(QStringLiteral("FindMatchCase"));
    wholeLine = new QCheckBox(QStringLiteral("Whole line"), this);
    wholeLine->setObjectName(QStringLiteral("FindWholeLine"));
    note = new QLabel(this);
    note->setObjectName(QStringLiteral("FindNote"));
    for (QToolButton* b : {next, previous}) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        // Focus comes by Tab only, so clicking a button leaves it where it was.
        b->setFocusPolicy(Qt::TabFocus);
    }

    auto* grid = new QGridLayout(this);
    grid->setContentsMargins(3, 3, 3, 3);
    grid->setHorizontalSpacing(4);
    grid->setVerticalSpacing(2);
    grid->addWidget(text, 0, 0);
    grid->setColumnStretch(0, 1);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(2);
    buttons->addWidget(next);
    buttons->addWidget(previous);
    grid->addLayout(buttons, 0, 1);
    auto* options = new QHBoxLayout;
    options->setSpacing(6);
    options->addWidget(matchCase);
    options->addWidget(wholeLine);
    options->addStretch(1);
    grid->addLayout(options, 1, 0, 1, 2);
    // The note has a row of its own: the dump is narrow.
    note->setMinimumHeight(note->fontMetrics().height());
    grid->addWidget(note, 2, 0, 1, 2);

    connect(next, &QToolButton::clicked, this, [this] { findNext(); });
    connect(previous, &QToolButton::clicked, this, [this] { findPrevious(); });
    // textEdited fires for the user's typing but not for setText(), so findFirst() does not clear
    // the note this way.
    connect(text, &QLineEdit::textEdited, this, [this] { note->clear(); });
    text->installEventFilter(this);
    // Placed when the dump's viewport has its new geometry: the dump's own resize comes
    // before the dump lays its viewport out again.
    viewport_->installEventFilter(this);
    dump_->installEventFilter(this);

    // Esc stops a search wherever the focus is; otherwise it closes the bar (keyPressEvent).
    stopKey_ = new QShortcut(QKeySequence(Qt::Key_Escape), dump_->window());
    // Enabled only once a search outlasts its first step. While enabled it takes Esc before
    // keyPressEvent() can, so the first Esc stops the search and the next closes the bar.
    stopKey_->setEnabled(false);
    connect(stopKey_, &QShortcut::activated, this, [this] {
        stop();
        note->setText(QStringLiteral("Stopped"));
    });

    hide();
}

FindBar::~FindBar() = default;

void FindBar::place()
{
    const QRect area = dump_->viewport()->geometry();
    const int h = sizeHint().height();
    // QRect::bottom() is the last row inside, hence the + 1: a viewport with top 0 and height 200
    // and a bar 60 high give y = 199 + 1 - 60 = 140.
    setGeometry(area.left(), area.bottom() + 1 - h, area.width(), h);
    dump_->setCoveredHeight(isVisible() ? h : 0);
}

bool FindBar::eventFilter(QObject* watched, QEvent* event)
{
    if ((watched == dump_ && event->type() == QEvent::LayoutRequest) ||
        (watched == viewport_ && (event->type() == QEvent::Resize || event->type() == QEvent::Move))) {
        place();
    } else if (watched == text && event->type() == QEvent::KeyPress) {
        const auto& key = static_cast<const QKeyEvent&>(*event);
        if (key.key() == Qt::Key_Return || key.key() == Qt::Key_Enter) {
            if (key.modifiers().testFlag(Qt::ShiftModifier))
                findPrevious();
            else
                findNext();
            // Handled here, so Enter goes no further than the search.
            return true;
        }
    }
    return QFrame::eventFilter(watched, event);
}

void FindBar::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        close();
        return;
    }
    QFrame::keyPressEvent(event);
}

void FindBar::open()
{
    if (!isVisible()) {
        show();
        raise();
        place();
    }
    text->setFocus(Qt::ShortcutFocusReason);
    text->selectAll();
}

void FindBar::close()
{
    stop();
    hide();
    // Must follow hide(): place() sees the bar invisible and sets the dump's covered height back
    // to 0.
    place();
    dump_->setFocus(Qt::OtherFocusReason);
}

void FindBar::findNext()
{
    if (text->text().isEmpty() || !isVisible()) {
        open();
        if (text->text().isEmpty())
            return;
    }
    start(false, dump_->hasSelection() ? dump_->selectionLast() + 1 : 0);
}

void FindBar::findPrevious()
{
    if (text->text().isEmpty() || !isVisible()) {
        open();
        if (text->text().isEmpty())
            return;
    }
    start(true, dump_->hasSelection() ? dump_->selectionFirst() : dump_->lineCount());
}

// Shows the bar without open(), which would move the focus into the text box. The whole-line
// option stays checked afterwards.
void FindBar::findFirst(const QString& query)
{
    text->setText(query);
    wholeLine->setChecked(true);
    if (!isVisible()) {
        show();
        raise();
        place();
    }
    dump_->setFocus(Qt::OtherFocusReason);
    start(false, 0);
}

void FindBar::setRunning(bool running)
{
    running_ = running;
    if (running) {
        stop();
        note->setText(QStringLiteral("Find waits for the end of the run"));
    } else {
        note->clear();
    }
    next->setEnabled(!running);
    previous->setEnabled(!running);
}

void FindBar::stop()
{
    if (!search_)
        return;
    // Dropped before the signal, so a slot that calls stop() again returns early and finished() is
    // not emitted twice.
    search_.reset();
    stopKey_->setEnabled(false);
    emit finished();
}

void FindBar::start(bool backward, std::uint64_t from)
{
    if (running_)
        return;
    // A search still under way ends first, with its own finished().
    stop();
    searched_ = true;
    note->clear();
    const QString query = text->text();
    // The dump's text is Latin-1: a query with any other character is in no line.
    bool latin1 = true;
    // For example é (U+00E9) passes, while € (U+20AC) ends the search before a line is read.
    for (QChar c : query)
        latin1 = latin1 && c.unicode() <= 0xFF;
    if (!latin1 || dump_->lineCount() == 0) {
        note->setText(QStringLiteral("Not found"));
        emit finished();
        return;
    }
    search_ = std::make_unique<Search>(
        dump::FindQuery{query.toLatin1().toStdString(), matchCase->isChecked(), wholeLine->isChecked()});
    search_->backward = backward;
    search_->lines = dump_->lineCount();
    search_->from = std::min(from, search_->lines);
    search_->position = search_->from;
    search_->generation = dump_->generation();
    work();
}

void FindBar::work()
{
    // Steps after the first run from the event loop, where nothing may be thrown.
    try {
        step();
    } catch (const std::bad_alloc&) {
        // The search is gone before the message box opens, so a step that runs meanwhile finds
        // nothing to do.
        stop();
        note->setText(QStringLiteral("Out of memory"));
        messageBoxes().showError(outOfMemory(QStringLiteral("finding \u201c%1\u201d in the dump").arg(text->text())));
    }
}

void FindBar::step()
{
    // A step queued earlier may run after its search was stopped.
    if (!search_)
        return;
    // Inside work()'s try block, so a hook's bad_alloc ends the search as a real one would.
    faultPoint(FaultPoint::Find);
    Search& s = *search_;
    if (s.generation != dump_->generation() || running_) {
        stop();
        return;
    }
    const auto began = std::chrono::steady_clock::now();
    for (;;) {
        // The lines of this phase: forward [from, lines) then [0, from); backward [0, from)
        // then [from, lines), each read from its far end.
        const bool firstPart = (s.phase == 0) != s.backward;
        // With 100 lines and a start at 30, forward reads 30 to 99, then 0 to 29; backward reads
        // 29 down to 0, then 99 down to 30.
        const std::uint64_t low = firstPart ? s.from : 0;
        const std::uint64_t high = firstPart ? s.lines : s.from;
        std::optional<std::uint64_t> found;
        if (!s.backward) {
            // Read in pieces until a match or the step's time is up.
            const dump::FindStep step = dump::findForward(dump_->store(), s.matcher, s.position, high, [&] {
                return std::chrono::steady_clock::now() - began >= stepTime;
            });
            found = step.found;
            s.position = found ? *found + 1 : step.reached;
        } else {
            // At most sliceLines lines per pass, as the clock is read only between passes here.
            // From position 3,000,000 with low 0, first is 1,951,424. Comparing the distance to
            // low keeps the unsigned subtraction from going below zero.
            const std::uint64_t first = s.position - low > sliceLines ? s.position - sliceLines : low;
            found = dump::findInRange(dump_->store(), s.matcher, first, s.position, true);
            s.position = first;
        }
        if (found) {
            // s refers into search_, which end() destroys, so what the message needs is copied
            // first and nothing reads s afterwards.
            const bool wrapped = s.phase == 1;
            const bool backward = s.backward;
            dump_->showFound(*found);
            end(wrapped ? (backward ? QStringLiteral("Wrapped to the bottom") : QStringLiteral("Wrapped to the top"))
                        : QString());
            return;
        }
        if (s.position == (s.backward ? low : high)) {
            if (s.phase == 1) {
                end(QStringLiteral("Not found"));
                return;
            }
            s.phase = 1;
            s.position = s.backward ? s.lines : 0;
        }
        if (std::chrono::steady_clock::now() - began >= stepTime) {
            // The rest after the window has handled its messages.
            note->setText(QStringLiteral("Searching..."));
            stopKey_->setEnabled(true);
            // The bar is the timer's context object, so a queued step is dropped if the bar is
            // destroyed first.
            QTimer::singleShot(0, this, [this] { work(); });
            return;
        }
    }
}

// The finish of a search that ran its course. The note is set before finished() is emitted, so
// slots see the final message.
void FindBar::end(const QString& message)
{
    note->setText(message);
    search_.reset();
    stopKey_->setEnabled(false);
    emit finished();
}

}  // namespace app
