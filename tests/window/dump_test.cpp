// The dump: scrolling over its records, selection and copy.
#include "app/dump_view.h"
#include "app/message_boxes.h"
#include "recorded_boxes.h"
#include "support/records_file.h"

#include "dump/file_dump.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMenu>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <limits>
#include <vector>


namespace {

// A facet file whose dump has exactly n lines (1, or 5 and more with a few exceptions): a
// header (cut short for one line), land tiles numbered from 0 whose Z and graphics follow
// their number, then static groups of one entry.
std::vector<std::uint8_t> fileOfLines(int n)
{
    test_support::RecordsFile file;
    if (n == 1)
        return file.add(facet::HeaderRecord{{1, 2, 3}, false}).bytes();
    file.add(facet::HeaderRecord{{1, 2, 3}});
    // A file with only a whole header dumps as 5 lines, each whole land tile adds 6 and each group
    // of one entry adds 7.
    const int rest = n - 5;
    int groups = 0;
    // Since 7 is one more than 6, the loop stops at rest % 6 groups. For n = 300, rest is 295,
    // which takes 1 group and 48 tiles: 5 + 288 + 7 = 300. A small n that leaves no room for a
    // tile beside its groups misses the count: n = 12 gives one group and no tile, RecordsFile
    // puts a tile of its own before the group, and the dump has 18 lines.
    while ((rest - 7 * groups) % 6 != 0)
        ++groups;
    // The remainder keeps Z within a signed byte, while the graphics go on counting with k.
    for (int k = 0; k < (rest - 7 * groups) / 6; ++k)
        file.add(facet::LandTileRecord{{}, 0,
                                       {static_cast<std::int8_t>(k % 100), static_cast<std::uint16_t>(k),
                                        static_cast<std::uint16_t>(k + 1)}});
    const facet::StaticEntry entry{7, 1, 2};
    for (int g = 0; g < groups; ++g)
        file.add(facet::StaticGroupRecord{0, 1, {&entry, 1}});
    return file.bytes();
}

// Shows bytes as the view's dump, read in one batch update; returns the lines' texts.
QStringList fill(app::DumpView& view, dump::FileDump& dump, std::vector<std::uint8_t>& kept,
                 std::vector<std::uint8_t> bytes)
{
    // The caller's buffer takes the bytes before the dump opens them, so they are still there
    // after this function returns. The view is told of the change inside the update and shows it
    // when the update ends.
    view.beginUpdate();
    kept = std::move(bytes);
    dump.openMemory(kept);
    (void)dump::indexSource(dump, "test");
    view.dumpChanged();
    view.endUpdate();
    QStringList texts;
    // The expected texts come from a separate reading of the same bytes from start to end, not
    // from the view, so a test can hold the view's lines against them.
    for (const facet::DumpLine& l : test_support::wholeRunLines(kept))
        texts << QString::fromStdString(facet::formatLine(l));
    return texts;
}

}  // namespace

// Each test gets a new view over the same dump_ and bytes_ members, and usually begins with fill,
// which leaves the view at the last line. Tests that count rows from the top therefore call
// setTopLine(0) first.
class DumpTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        app::setMessageBoxes(&boxes_);
        view_ = new app::DumpView;
        view_->setDump(&dump_);
        // The size is fixed but the number of lines on a page still depends on the font, so the
        // tests ask linesPerPage() instead of naming a number.
        view_->resize(265, 273);
        view_->show();
        QVERIFY(QTest::qWaitForWindowExposed(view_));
    }
    void cleanup()
    {
        // The view goes first because it was given a pointer to dump_. The recorded boxes are
        // emptied last, so that a test comparing the whole list of notices sees only its own.
        delete view_;
        dump_.clear();
        app::setMessageBoxes(nullptr);
        boxes_ = {};
    }

    // While updating, the view keeps what it showed; at the end it follows the last line.
    void batchUpdate()
    {
        const QStringList first = fill(*view_, dump_, bytes_, fileOfLines(5));
        // Unlike fill, this update makes no call to dumpChanged(), so endUpdate() alone has to
        // bring in the new lines.
        view_->beginUpdate();
        // 999 land tiles more, the last one cut short.
        test_support::RecordsFile more;
        more.add(facet::HeaderRecord{{1, 2, 3}});
        for (int k = 0; k < 999; ++k)
            more.add(facet::LandTileRecord{});
        more.add(facet::LandTileRecord{{}, 0, {}, false});
        bytes_ = more.bytes();
        dump_.openMemory(bytes_);
        (void)dump::indexSource(dump_, "more");
        // The dump already holds the new file here, yet the view must still answer for the five
        // old lines: they fit on one page, and the last of them has index 4.
        QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
        QCOMPARE(view_->lineAt(10000), std::uint64_t{4});
        view_->endUpdate();
        const std::uint64_t page = view_->linesPerPage();
        // 5 lines for the header, 999 * 6 = 5994 for the whole tiles and 2 for the one cut short
        // make 6001, so the last index is 6000.
        QCOMPARE(view_->lineCount(), std::uint64_t{6001});
        QCOMPARE(view_->topLine(), 6001 - page);
        QCOMPARE(view_->verticalScrollBar()->maximum(), int(6001 - page));
        QCOMPARE(view_->lineText(0), first[0]);
        QCOMPARE(view_->lineText(6000), QStringLiteral("LandTile"));
        dump_.clear();
        view_->clear();
        QCOMPARE(view_->lineCount(), std::uint64_t{0});
        QCOMPARE(view_->verticalScrollBar()->maximum(), 0);
    }

    // Past the scroll bar's range, its values are scaled onto the lines; both ends meet.
    void scaledScrollBar()
    {
        view_->setScrollLimit(100);
        fill(*view_, dump_, bytes_, fileOfLines(100000));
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
        // One step of the bar stands for nearly 1000 lines here, so a quarter of the way down can
        // round to a value next to 25.
        QVERIFY(std::abs(bar->value() - 25) <= 1);
        // The wheel moves three lines a notch, not three scaled steps.
        QWheelEvent wheel(QPointF(10, 10), view_->mapToGlobal(QPointF(10, 10)), {}, QPoint(0, -120), Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(view_->viewport(), &wheel);
        // The exact sum shows that the top line is kept by itself and not worked out from the
        // bar's value, which could not express a move of three lines.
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
        // The -1 is replaced in the test by first plus a page, as the page's length is known only
        // once the view is there.
        QTest::newRow("shift page down") << QList<int>{-Qt::Key_PageDown} << 2 << -1;
        QTest::newRow("typing is dropped") << QList<int>{Qt::Key_X, Qt::Key_Delete} << 2 << 2;
    }
    void keyboardSelectionAndCopy()
    {
        QFETCH(QList<int>, keys);
        QFETCH(int, first);
        QFETCH(int, last);
        const QStringList texts = fill(*view_, dump_, bytes_, fileOfLines(300));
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
        // The copied text has a line feed between lines and none after the last.
        for (int i = first; i <= last; ++i)
            expected << texts[i];
        QCOMPARE(QGuiApplication::clipboard()->text(), expected.join(QLatin1Char('\n')));
    }

    // Dragging below the view scrolls it and extends the selection as it goes.
    void dragAutoScrolls()
    {
        fill(*view_, dump_, bytes_, fileOfLines(1000));
        view_->setTopLine(0);
        QWidget* vp = view_->viewport();
        QTest::mousePress(vp, Qt::LeftButton, {}, QPoint(20, 3));
        // Only this one move is sent, with the button held 40 pixels below the view. The view has
        // to go on scrolling by itself for the top line to pass 10.
        QMouseEvent move(QEvent::MouseMove, QPointF(20, vp->height() + 40), vp->mapToGlobal(QPointF(20, vp->height() + 40)),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(vp, &move);
        QTRY_VERIFY(view_->topLine() > 10);
        QTest::mouseRelease(vp, Qt::LeftButton, {}, QPoint(20, vp->height() + 40));
        const std::uint64_t top = view_->topLine();
        // The wait keeps the event loop running, so a scroll timer still active after the release
        // would show as a changed top line.
        QTest::qWait(120);
        QCOMPARE(view_->topLine(), top);  // released: the scrolling stops
        QCOMPARE(view_->selectionFirst(), std::uint64_t{0});
        QCOMPARE(view_->selectionLast(), top + view_->linesPerPage() - 1);
    }

    void contextMenuAndCopyCap()
    {
        const QStringList texts = fill(*view_, dump_, bytes_, fileOfLines(100));
        // The caller owns the menu that createContextMenu() returns, hence the unique_ptr here and
        // for the second menu.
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
        // Copy stays enabled for a selection over the limit: choosing it brings up the notice and
        // leaves the clipboard as it was.
        QVERIFY(again->actions().first()->isEnabled());
        again->actions().first()->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("before"));
        QCOMPARE(boxes_.notices, QStringList{QStringLiteral(
                                     "The selection holds 100 lines; at most 50 lines can be copied at once. "
                                     "Select fewer lines and copy again.")});
        // The limit itself is allowed: with 100 lines selected and a limit of 100, the copy goes
        // through.
        view_->setCopyLimit(100);
        QVERIFY(view_->copy());
        QVERIFY(QGuiApplication::clipboard()->text().endsWith(texts[98] + QLatin1Char('\n') + texts[99]));
    }

private:
    dump::FileDump dump_;
    // Holds the bytes dump_ was opened on; fill and batchUpdate replace them and then open the
    // dump again.
    std::vector<std::uint8_t> bytes_;
    app::DumpView* view_ = nullptr;
    RecordedBoxes boxes_;
};

QTEST_MAIN(DumpTest)
#include "dump_test.moc"
