// The dump: scrolling over its records, selection and copy.
#include "app/dump_view.h"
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


namespace {

// A dump of exactly n lines, as records: a header (whole or cut short) when n calls for
// one, then land tiles numbered from 0 whose Z and graphics follow their number, then land
// tiles cut short. Returns the lines' texts.
QStringList fill(app::DumpView& view, dump::RecordStore& store, int n)
{
    QStringList texts;
    const auto add = [&](const auto& record) {
        store.add(record);
        view.dumpChanged();
        facet::recordLines(record, 0, [&](const facet::DumpLine& l) {
            texts << QString::fromStdString(facet::formatLine(l));
            return false;
        });
    };
    view.beginUpdate();
    int rest = n % 6;
    if (rest % 2 == 1) {
        add(facet::HeaderRecord{{1, 2, 3}, rest == 5});
        rest = rest == 5 ? 0 : rest - 1;
    }
    const int tiles = n / 6;
    for (int k = 0; k < tiles; ++k)
        add(facet::LandTileRecord{{k / 64, k % 64}, 0,
                                  {static_cast<std::int8_t>(k % 100), static_cast<std::uint16_t>(k),
                                   static_cast<std::uint16_t>(k + 1)}});
    for (int k = tiles; rest >= 2; ++k, rest -= 2)
        add(facet::LandTileRecord{{k / 64, k % 64}, 0, {}, false});
    view.endUpdate();
    return texts;
}

}  // namespace

class DumpTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        app::setMessageBoxes(&boxes_);
        view_ = new app::DumpView;
        view_->setDump(&store_);
        view_->resize(265, 273);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_));
    }
    void cleanup()
    {
        delete view_;
        store_.clear();
        app::setMessageBoxes(nullptr);
        boxes_ = {};
    }

    // While updating, the view keeps what it showed; at the end it follows the last line.
    void batchUpdate()
    {
        const QStringList first = fill(*view_, store_, 3);
        view_->beginUpdate();
        for (std::int64_t k = 0; k < 1000; ++k)
            store_.add(facet::LandTileRecord{{k / 64, k % 64}, 0, {}, false});
        QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
        QCOMPARE(view_->lineAt(10000), std::uint64_t{2});
        view_->endUpdate();
        const std::uint64_t page = view_->linesPerPage();
        QCOMPARE(view_->lineCount(), std::uint64_t{2003});
        QCOMPARE(view_->topLine(), 2003 - page);
        QCOMPARE(view_->verticalScrollBar()->maximum(), int(2003 - page));
        QCOMPARE(view_->lineText(0), first[0]);
        QCOMPARE(view_->lineText(2002), QStringLiteral("LandTile"));
        store_.clear();
        view_->clear();
        QCOMPARE(view_->lineCount(), std::uint64_t{0});
        QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
    }

    // Past the scroll bar's range, its values are scaled onto the lines; both ends meet.
    void scaledScrollBar()
    {
        view_->setScrollLimit(100);
        fill(*view_, store_, 100000);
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
        const QStringList texts = fill(*view_, store_, 300);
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
            expected << texts[i];
        QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
    }

    // Dragging below the view scrolls it and extends the selection as it goes.
    void dragAutoScrolls()
    {
        fill(*view_, store_, 1000);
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
        const QStringList texts = fill(*view_, store_, 100);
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
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(texts[98] + QLatin1Char('\n') + texts[99]));
    }

private:
    dump::RecordStore store_;
    app::DumpView* view_ = nullptr;
    RecordedBoxes boxes_;
};

QTEST_MAIN(DumpTest)
#include "dump_test.moc"
