// The dump: the compact line store, scrolling over it, selection and copy.
#include "app/dump_view.h"
#include "app/line_store.h"
#include "app/message_boxes.h"
#include "recorded_boxes.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <vector>

using facet::DumpLine;
using facet::LineForm;

namespace {

// A dump of n lines "Z = 0", "Z = 1", …
void fill(app::DumpView& view, int n)
{
    view.beginUpdate();
    for (int i = 0; i < n; ++i)
        view.append({LineForm::Z, i});
    view.endUpdate();
}

}  // namespace

class DumpTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        app::setMessageBoxes(&boxes_);
        view_ = new app::DumpView;
        view_->resize(265, 273);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_));
    }
    void cleanup()
    {
        delete view_;
        app::setMessageBoxes(nullptr);
        boxes_ = {};
    }

    // Every line comes back exactly, whether it fits a record or is kept whole.
    void storeRoundTrip()
    {
        const std::int64_t big = std::numeric_limits<std::int64_t>::max();
        const std::vector<DumpLine> lines = {
            {LineForm::Facet, 255},       {LineForm::Z, -1},
            {LineForm::Z, -128},          {LineForm::KRGraphic, 65535},
            {LineForm::Separator},        {LineForm::Empty},
            {LineForm::BlockPosition, 0, 0}, {LineForm::BlockPosition, 0, 63},
            {LineForm::BlockPosition, 1, 0}, {LineForm::BlockPosition, 0, 5},  // out of the numbering
            {LineForm::BlockPosition, 3, 64},                                    // not a land tile number
            {LineForm::BlockPosition, -1, 0},             {LineForm::BlockPosition, big, 63},
            {LineForm::HeaderBlock, 1 << 23},             {LineForm::Graphics, -(1 << 23) - 1},
            {LineForm::Color, (1 << 23) - 1},             {LineForm::Type1, 7, 9},
            {LineForm::LandTile, 1, 0},                   {static_cast<LineForm>(200), 4, 5},
            {LineForm::RelativeDirection, 0},
        };
        app::LineStore store;
        for (const DumpLine& l : lines)
            store.append(l);
        QCOMPARE(store.size(), lines.size());
        for (std::size_t i = 0; i < lines.size(); ++i) {
            QVERIFY2(store.at(i) == lines[i], qPrintable(QString::number(i)));
            char a[facet::maxLineLength], b[facet::maxLineLength];
            QCOMPARE(QByteArray(a, store.format(i, a) - a), QByteArray(b, facet::formatLine(lines[i], b) - b));
        }
    }

    // While updating, the view keeps what it showed; at the end it follows the last line.
    void batchUpdate()
    {
        fill(*view_, 3);
        view_->beginUpdate();
        for (int i = 0; i < 1000; ++i)
            view_->append({LineForm::Separator});
        QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
        QCOMPARE(view_->lineAt(10000), std::uint64_t{2});
        view_->endUpdate();
        const std::uint64_t page = view_->linesPerPage();
        QCOMPARE(view_->lineCount(), std::uint64_t{1003});
        QCOMPARE(view_->topLine(), 1003 - page);
        QCOMPARE(view_->verticalScrollBar()->maximum(), int(1003 - page));
        QCOMPARE(view_->lineText(0), QStringLiteral("Z = 0"));
        view_->clear();
        QCOMPARE(view_->lineCount(), std::uint64_t{0});
        QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
    }

    // Past the scroll bar's range, its values are scaled onto the lines; both ends meet.
    void scaledScrollBar()
    {
        view_->setScrollLimit(100);
        fill(*view_, 100000);
        QScrollBar* bar = view_->verticalScrollBar();
        const std::uint64_t maxTop = 100000 - view_->linesPerPage();
        QCOMPARE(bar->maximum(), 100);
        QCOMPARE(bar->value(), 100);
        QCOMPARE(view_->topLine(), maxTop);
        bar->setValue(0);
        QCOMPARE(view_->topLine(), std::uint64_t{0});
        bar->setValue(50);
        QCOMPARE(view_->topLine(), maxTop / 2);
        view_->setTopLine(maxTop / 4);
        QVERIFY(std::abs(bar->value() - 25) <= 1);
        // The wheel moves three lines a notch, not three scaled steps.
        QWheelEvent wheel(QPointF(10, 10), view_->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view_->viewport(), &wheel);
        QCOMPARE(view_->topLine(), maxTop / 4 + 3);
    }

    void keyboardSelectionAndCopy_data()
    {
        QTest::addColumn<QList<int>>("keys");  // key codes; negative means with Shift
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::newRow("click") << QList<int>{} << 2 << 2;
        QTest::newRow("shift down twice") << QList<int>{-Qt::Key_Down, -Qt::Key_Down} << 2 << 4;
        QTest::newRow("down moves") << QList<int>{Qt::Key_Down} << 3 << 3;
        QTest::newRow("shift up past top") << QList<int>{-Qt::Key_Up, -Qt::Key_Up, -Qt::Key_Up} << 0 << 2;
        QTest::newRow("shift home") << QList<int>{-Qt::Key_Home} << 0 << 2;
        QTest::newRow("shift end") << QList<int>{-Qt::Key_End} << 2 << 299;
        QTest::newRow("shift page down") << QList<int>{-Qt::Key_PageDown} << 2 << -1;
        QTest::newRow("typing is dropped") << QList<int>{Qt::Key_X, Qt::Key_Delete} << 2 << 2;
    }
    void keyboardSelectionAndCopy()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, first);
        QFETCH(int, last);
        fill(*view_, 300);
        if (last < 0)
            last = first + int(view_->linesPerPage());
        view_->setTopLine(0);
        const int lh = view_->fontMetrics().height();
        QTest::mouseClick(view_->viewport(), Qt::LeftButton, {}, QPoint(20, 2 * lh + lh / 2));
        for (int key : keys)
            QTest::keyClick(view_, Qt::Key(std::abs(key)), key < 0 ? Qt::ShiftModifier : Qt::NoModifier);
        QCOMPARE(view_->lineCount(), std::uint64_t{300});
        QCOMPARE(view_->selectionFirst(), std::uint64_t(first));
        QCOMPARE(view_->selectionLast(), std::uint64_t(last));
        QVERIFY(view_->cursorLine() >= view_->topLine() &&
                view_->cursorLine() < view_->topLine() + view_->linesPerPage());
        QTest::keyClick(view_, Qt::Key_C, Qt::ControlModifier);
        QStringList expected;
        for (int i = first; i <= last; ++i)
            expected << QStringLiteral("Z = %1").arg(i);
        QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
    }

    // Dragging below the view scrolls it and extends the selection as it goes.
    void dragAutoScrolls()
    {
        fill(*view_, 1000);
        view_->setTopLine(0);
        QWidget* vp = view_->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(20, 3));
        QMouseEvent move(QEvent::MouseMove, QPointF(20, vp->height() + 40), vp->mapToGlobal(QPointF(20, vp->height() + 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        QTRY_VERIFY(view_->topLine() > 10);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(20, vp->height() + 40));
        const std::uint64_t top = view_->topLine();
        QTest::qWait(120);
        QCOMPARE(view_->topLine(), top);  // released: the scrolling stops
        QCOMPARE(view_->selectionFirst(), std::uint64_t{0});
        QCOMPARE(view_->selectionLast(), top + view_->linesPerPage() - 1);
    }

    void contextMenuAndCopyCap()
    {
        fill(*view_, 100);
        const std::unique_ptr<QMenu> menu(view_->createContextMenu());
        QList<QAction*> actions;
        for (QAction* a : menu->actions())
            if (!a->isSeparator())
                actions << a;
        QCOMPARE(actions.size(), 2);
        QCOMPARE(actions[0]->text().remove(QLatin1Char('&')), QStringLiteral("Copy"));
        QCOMPARE(actions[1]->text().remove(QLatin1Char('&')), QStringLiteral("Select All"));
        QVERIFY(!actions[0]->isEnabled());  // nothing selected yet
        actions[1]->trigger();
        QCOMPARE(view_->selectionFirst(), std::uint64_t{0});
        QCOMPARE(view_->selectionLast(), std::uint64_t{99});

        QGuiApplication::clipboard()->setText(QStringLiteral("before"));
        view_->setCopyLimit(50);
        const std::unique_ptr<QMenu> again(view_->createContextMenu());
        QVERIFY(again->actions().first()->isEnabled());
        again->actions().first()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(boxes_.notices, QStringList{QStringLiteral(
                                     "The selection holds 100 lines; at most 50 lines can be copied at once. "
                                     "Select fewer lines and copy again.")});
        view_->setCopyLimit(100);
        QVERIFY(view_->copy());
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(QStringLiteral("Z = 98\nZ = 99")));
    }

private:
    app::DumpView* view_ = nullptr;
    RecordedBoxes boxes_;
};

QTEST_MAIN(DumpTest)
#include "dump_test.moc"
