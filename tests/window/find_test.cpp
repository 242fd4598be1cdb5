// Finding in the dump: the matcher against plain text matching, the find bar's keys and
// notes, from a pair of the ID list to its land tiles, and going to a block.
#include "app/dump_find.h"
#include "app/hlavni.h"
#include "app/message_boxes.h"
#include "form_fixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QStyleHints>
#include <QTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QProcess>
#include <QToolButton>
#include <QTemporaryDir>
#include <QSignalSpy>
#include <QTest>
#include <QTreeView>

#include <limits>
#include <memory>
#include <vector>


namespace {

// Records whose lines tell near queries apart: prefixes, signs, names inside other names,
// block lines, numbers at their extremes.
std::vector<facet::DumpLine> addTrickyRecords(dump::RecordStore& store)
{
    std::vector<facet::DumpLine> lines;
    const auto add = [&](const auto& record) {
        store.add(record);
        facet::recordLines(record, 0, [&](const facet::DumpLine& l) {
            lines.push_back(l);
            return false;
        });
    };
    add(facet::HeaderRecord{{5, 3, 0}});
    std::int64_t y = 0;
    for (const int z : {5, 55, -5, 50, -55, -128, 127})
        add(facet::LandTileRecord{{0, y++}, 0, {static_cast<std::int8_t>(z), 3, 3}});
    add(facet::LandTileRecord{{29, 7}, 0, {0, 3, 9494}});
    add(facet::LandTileRecord{{129, 7}, 0, {0, 65535, 94941 % 65536}});
    const facet::StaticEntry statics[] = {{3, 5, 65535}, {33, -5, 0}, {65535, 0, 3}};
    add(facet::StaticGroupRecord{0, 3, statics});
    const facet::DelimiterEntry delimiters[] = {{3, 5, 3}, {255, -128, 9494}};
    add(facet::DelimiterGroupRecord{0, 2, delimiters});
    add(facet::StaticGroupRecord{0, 200, {statics, 2}});  // cut short
    // The same lines again inside a run's numbering.
    for (std::int64_t k = 0; k < 70; ++k)
        add(facet::LandTileRecord{{k / 64, k % 64}, 0,
                                  {static_cast<std::int8_t>(k % 11 - 5), static_cast<std::uint16_t>(3 + k % 3),
                                   static_cast<std::uint16_t>(k % 2 ? 3 : 9494)}});
    return lines;
}

// Puts the records into the dump; returns their lines' texts.
template <class... Records>
QStringList appendRecords(app::DumpView& dump, const Records&... records)
{
    QStringList texts;
    dump.beginUpdate();
    const auto add = [&](const auto& record) {
        dump.append(record);
        facet::recordLines(record, 0, [&](const facet::DumpLine& l) {
            texts << QString::fromStdString(facet::formatLine(l));
            return false;
        });
    };
    (add(records), ...);
    dump.endUpdate();
    return texts;
}

// The lines whose text contains part.
std::vector<std::uint64_t> linesWith(const QStringList& texts, const QString& part)
{
    std::vector<std::uint64_t> out;
    for (int i = 0; i < texts.size(); ++i)
        if (texts[i].contains(part))
            out.push_back(std::uint64_t(i));
    return out;
}

std::vector<std::uint64_t> allMatches(const dump::RecordStore& store, app::LineMatcher& matcher)
{
    std::vector<std::uint64_t> found;
    std::uint64_t from = 0;
    while (const auto line = app::findInRange(store, matcher, from, store.size(), false)) {
        found.push_back(*line);
        from = *line + 1;
    }
    return found;
}

// A double-click as a platform delivers it: press, release, double-click, release.
void doubleClick(QWidget* widget, QPoint at)
{
    QTest::mouseClick(widget, Qt::LeftButton, {}, at);
    QMouseEvent event(QEvent::MouseButtonDblClick, at, widget->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                      Qt::NoModifier);
    QApplication::sendEvent(widget, &event);
    QTest::mouseRelease(widget, Qt::LeftButton, {}, at);
}

QStringList dumpLines(const app::DumpView& dump)
{
    QStringList lines;
    for (std::uint64_t i = 0; i < dump.lineCount(); ++i)
        lines << dump.lineText(i);
    return lines;
}

}  // namespace

class FindTest : public FormFixture {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        QVERIFY(dir_.isValid());
        sample_ = dir_.filePath(QStringLiteral("two.dat"));
        QVERIFY(facetgen(QStringLiteral("--blocks 2"), sample_));
    }

    // Every query, in all four settings, finds exactly the lines whose text matches, and
    // the `Name = number` whole-line queries do so from the values.
    void matcherAgreesWithText_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<bool>("byValue");  // as a whole line with case ignored
        const struct {
            const char* query;
            bool byValue;
        } rows[] = {
            {"Z = 5", true},           {"z = 5", true},        {"Z = -5", true},       {"Z = 05", false},
            {"Z = -0", false},         {"Z = +5", false},      {"Graphic = 3", false}, {"KRGraphic = 3", true},
            {"UOGraphic = 3", true},   {"Graphics = 3", true}, {"graphics = 3", true}, {"UOGraphic = 9494", true},
            {"UOGraphic = 99999999999999999999", false},       {"Block X = 29, Y = 7", true},
            {"block x = 29, y = 7", true},                     {"X = 29", false},      {"Y = 7", false},
            {"= 3", false},            {"5", false},           {"-", false},           {"---------------------", false},
            {"LandTile", false},       {"landtile", false},    {"Tile", false},        {"Color = 9223372036854775807", true},
            {"Z = -9223372036854775808", true},                {"Relative direction = 3", true},
            {"Block = 3", true},      {" ", false},           {"Facet = 5", true},    {"Type1 = 3", true},
        };
        for (const auto& r : rows)
            QTest::newRow(r.query) << QString::fromLatin1(r.query) << r.byValue;
    }
    void matcherAgreesWithText()
    {
        QFETCH(QString, query);
        QFETCH(bool, byValue);
        dump::RecordStore store;
        const std::vector<facet::DumpLine> lines = addTrickyRecords(store);
        for (const bool matchCase : {false, true}) {
            for (const bool wholeLine : {false, true}) {
                std::vector<std::uint64_t> expected;
                for (std::uint64_t i = 0; i < lines.size(); ++i) {
                    const QString text = QString::fromStdString(facet::formatLine(lines[i]));
                    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
                    if (wholeLine ? text.compare(query, cs) == 0 : text.contains(query, cs))
                        expected.push_back(i);
                }
                app::LineMatcher matcher(app::FindQuery{query.toStdString(), matchCase, wholeLine});
                const QString setting = QStringLiteral("case %1, whole line %2").arg(matchCase).arg(wholeLine);
                QVERIFY2(allMatches(store, matcher) == expected, qPrintable(setting));
                if (wholeLine && !matchCase)
                    QCOMPARE(matcher.byValue(), byValue);
                // Backward from the end finds the last one.
                app::LineMatcher again(app::FindQuery{query.toStdString(), matchCase, wholeLine});
                const auto last = app::findInRange(store, again, 0, store.size(), true);
                QCOMPARE(last.has_value(), !expected.empty());
                if (last)
                    QCOMPARE(*last, expected.back());
            }
        }
    }

    // Ctrl+F opens the bar; Enter and Shift+Enter go to the next and previous line that
    // contains the text, wrapping at the ends with a note; F3 and Shift+F3 do the same
    // from the dump; Match case narrows; a missing text leaves the selection.
    void nextPreviousWrapAndCase()
    {
        TForm1& f = *form_;
        const QSize before = f.Memo->size();
        // Three land tiles between static groups; one "Z = 29" line, before two lines
        // that contain "29" (colours 129 and 229) after the second land tile.
        std::vector<facet::StaticEntry> first, second, third;
        for (int i = 0; i < 99; ++i)
            first.push_back({7, static_cast<std::int8_t>(i), 0});
        second.assign(20, {7, 1, 0});
        second[0].color = 129;
        third.assign(20, {7, 1, 0});
        third[0].color = 229;
        const QStringList texts = appendRecords(
            *f.Memo, facet::LandTileRecord{{0, 0}, 0, {0, 1, 2}}, facet::StaticGroupRecord{0, 99, first},
            facet::LandTileRecord{{0, 1}, 0, {0, 1, 2}}, facet::StaticGroupRecord{0, 20, second},
            facet::LandTileRecord{{0, 2}, 0, {0, 1, 2}}, facet::StaticGroupRecord{0, 20, third});
        const std::vector<std::uint64_t> land = linesWith(texts, QStringLiteral("LandTile"));
        const std::vector<std::uint64_t> with29 = linesWith(texts, QStringLiteral("29"));
        QCOMPARE(land.size(), std::size_t{3});
        QCOMPARE(with29.size(), std::size_t{3});
        const std::uint64_t z29 = with29[0], c129 = with29[1], c229 = with29[2];
        QCOMPARE(texts[int(z29)], QStringLiteral("Z = 29"));
        QVERIFY(z29 < land[1] && land[1] < c129 && c129 < c229);
        f.Memo->setFocus();
        QVERIFY(!f.FindBar->isVisible());

        QTest::keyClick(f.Memo, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(f.FindBar->isVisible());
        QVERIFY(f.FindBar->text->hasFocus());
        QCOMPARE(f.Memo->size(), before);  // laid over the dump, which keeps its place
        QTest::keyClicks(f.FindBar->text, QStringLiteral("landtile"));
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        QCOMPARE(f.Memo->selectionFirst(), land[0]);
        QCOMPARE(f.Memo->selectionLast(), land[0]);
        QCOMPARE(f.FindBar->note->text(), QString());
        const std::uint64_t top = f.Memo->topLine();
        QVERIFY(top <= land[0] && land[0] < top + f.Memo->linesPerPage());
        QTest::keyClick(f.FindBar->text, Qt::Key_Enter);
        QCOMPARE(f.Memo->cursorLine(), land[1]);
        // Out of sight: centred.
        QCOMPARE(f.Memo->topLine(), land[1] - f.Memo->linesPerPage() / 2);
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        QCOMPARE(f.Memo->cursorLine(), land[0]);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Wrapped to the top"));
        QTest::keyClick(f.FindBar->text, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.Memo->cursorLine(), land[2]);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Wrapped to the bottom"));
        QTest::keyClick(f.FindBar->text, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.Memo->cursorLine(), land[1]);
        QCOMPARE(f.FindBar->note->text(), QString());

        // Match case: "landtile" is in no line; the selection stays.
        f.FindBar->matchCase->setChecked(true);
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Not found"));
        QCOMPARE(f.Memo->cursorLine(), land[1]);
        f.FindBar->text->setText(QStringLiteral("LandTile"));
        QTest::mouseClick(f.FindBar->next, Qt::LeftButton);
        QCOMPARE(f.Memo->cursorLine(), land[2]);
        QTest::mouseClick(f.FindBar->previous, Qt::LeftButton);
        QCOMPARE(f.Memo->cursorLine(), land[1]);

        // F3 and Shift+F3 from the dump; Whole line.
        f.Memo->setFocus();
        f.FindBar->text->setText(QStringLiteral("29"));
        QTest::keyClick(f.Memo, Qt::Key_F3);
        QCOMPARE(f.Memo->cursorLine(), c129);
        QTest::keyClick(f.Memo, Qt::Key_F3);
        QCOMPARE(f.Memo->cursorLine(), c229);
        QTest::keyClick(f.Memo, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.Memo->cursorLine(), c129);
        f.FindBar->text->setText(QStringLiteral("Z = 29"));
        f.FindBar->wholeLine->setChecked(true);
        QTest::keyClick(f.Memo, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.Memo->cursorLine(), z29);
        QTest::keyClick(f.Memo, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.Memo->cursorLine(), z29);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Wrapped to the bottom"));

        // Ctrl+C copies the found line.
        QTest::keyClick(f.Memo, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Z = 29"));

        // Esc in the bar closes it and gives the focus back to the dump.
        f.FindBar->text->setFocus();
        QTest::keyClick(f.FindBar->text, Qt::Key_Escape);
        QVERIFY(!f.FindBar->isVisible());
        QVERIFY(f.Memo->hasFocus());
        QCOMPARE(f.Memo->coveredHeight(), 0);
    }

    // F3 with nothing searched yet opens the bar; the last lines stay reachable above it.
    void f3OpensAndLastLineAboveBar()
    {
        TForm1& f = *form_;
        std::vector<facet::StaticEntry> entries;
        for (int i = 0; i < 249; ++i)
            entries.push_back({static_cast<std::uint16_t>(i), 0, 0});
        const QStringList texts = appendRecords(*f.Memo, facet::StaticGroupRecord{0, 249, entries},
                                                facet::LandTileRecord{{0, 0}, 0, {0, 1, 999}});
        const std::uint64_t last = std::uint64_t(texts.indexOf(QStringLiteral("UOGraphic = 999")));
        QCOMPARE(last, std::uint64_t{999 + 4});
        f.Memo->setFocus();
        QTest::keyClick(f.Memo, Qt::Key_F3);
        QVERIFY(f.FindBar->isVisible());
        QVERIFY(f.FindBar->text->hasFocus());
        QVERIFY(f.Memo->coveredHeight() > 0);
        f.FindBar->text->setText(QStringLiteral("UOGraphic = 999"));
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        QCOMPARE(f.Memo->cursorLine(), last);
        // The found line is painted above the bar.
        const int lh = f.Memo->fontMetrics().height();
        const int y = int(last - f.Memo->topLine()) * lh;
        QVERIFY(y + lh <= f.Memo->viewport()->height() - f.Memo->coveredHeight());
    }

    // The open bar stays on the dump's bottom edge, the dump's width, whatever the window's
    // size: made taller, shorter, wider, narrower, maximised and restored.
    void barOnTheDumpsBottomEdge_data()
    {
        QTest::addColumn<QSize>("size");  // none: maximised, then restored
        QTest::newRow("taller") << QSize(514, 760);
        QTest::newRow("shorter") << QSize(514, 330);
        QTest::newRow("wider and taller") << QSize(900, 640);
        QTest::newRow("narrower and shorter") << QSize(420, 300);
        QTest::newRow("maximised, then restored") << QSize();
    }
    void barOnTheDumpsBottomEdge()
    {
        QFETCH(QSize, size);
        TForm1& f = *form_;
        f.FindBar->open();
        const auto onBottomEdge = [&f](const char* when) {
            const QRect area = f.Memo->viewport()->geometry();
            const QRect bar = f.FindBar->geometry();
            if (bar.bottom() != area.bottom() || bar.left() != area.left() || bar.width() != area.width())
                qWarning("%s: the bar at %d..%d (left %d, width %d), the viewport at %d..%d (left %d, width %d)", when,
                         bar.top(), bar.bottom(), bar.left(), bar.width(), area.top(), area.bottom(), area.left(),
                         area.width());
            return bar.bottom() == area.bottom() && bar.left() == area.left() && bar.width() == area.width() &&
                   f.Memo->coveredHeight() == bar.height();
        };
        QVERIFY(onBottomEdge("opened"));
        const QSize design = f.size();
        if (size.isValid()) {
            f.resize(size);
            QTRY_COMPARE(f.size(), size);
            QVERIFY(onBottomEdge("resized"));
        } else {
            // Qt's minimal platform (the Windows tests under wine) has no screen to fill.
            if (QGuiApplication::platformName() == QLatin1String("minimal"))
                QSKIP("no maximised windows on this platform");
            f.showMaximized();
            QTRY_VERIFY(f.isMaximized() && f.size() != design);
            QVERIFY(onBottomEdge("maximised"));
            f.showNormal();
            QTRY_COMPARE(f.size(), design);
            QVERIFY(onBottomEdge("restored"));
        }
        QVERIFY(f.FindBar->isVisible());
    }

    // Enter that ends an edit of a row's caption only ends it; Enter on a row that is not
    // being edited finds, with the caption as edited.
    void enterEndsAnEditOnly_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::newRow("Return") << int(Qt::Key_Return) << int(Qt::NoModifier);
        QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << int(Qt::KeypadModifier);
    }
    void enterEndsAnEditOnly()
    {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        TForm1& f = *form_;
        f.Cesta->setText(sample_);
        f.TlGoClick();
        const QAbstractItemModel& model = *f.Seznam->model();
        QVERIFY(model.rowCount() > 3);
        const int row = 2;
        const QString other = model.index(0, 0).data().toString();
        const QStringList lines = dumpLines(*f.Memo);
        f.Memo->selectLines(5, 5);
        f.FindBar->text->setText(QStringLiteral("earlier query"));

        f.Seznam->setFocus();
        f.Seznam->setCurrentIndex(model.index(row, 0));
        QTest::keyClick(f.Seznam, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(other);
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(model.index(row, 0).data().toString(), other);
        QTRY_VERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QCOMPARE(f.Memo->cursorLine(), std::uint64_t{5});
        QCOMPARE(f.FindBar->text->text(), QStringLiteral("earlier query"));
        QVERIFY(!f.FindBar->isVisible());

        // The same key again, the row no longer edited: it finds the caption as it is now.
        f.Seznam->setFocus();
        QTest::keyClick(f.Seznam, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QString wanted = QStringLiteral("UOGraphic = ") + other;
        QCOMPARE(f.FindBar->text->text(), wanted);
        QCOMPARE(int(f.Memo->cursorLine()), int(lines.indexOf(wanted)));
    }

    // Double-click or Enter on a row selects its first land tile's `UOGraphic = N` line and
    // gives the dump the focus; F3 goes on through that ID's land tiles only.
    void pairToLandTiles()
    {
        TForm1& f = *form_;
        f.Cesta->setText(sample_);
        f.TlGoClick();
        QVERIFY(f.Seznam->model()->rowCount() > 3);
        const QStringList lines = dumpLines(*f.Memo);
        const int row = 2;
        const QString id = f.Seznam->model()->index(row, 0).data().toString();
        const QString wanted = QStringLiteral("UOGraphic = ") + id;
        std::vector<std::uint64_t> tiles;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i] == wanted)
                tiles.push_back(std::uint64_t(i));
        QVERIFY(tiles.size() >= 2);

        const QRect cell = f.Seznam->visualRect(f.Seznam->model()->index(row, 0));
        // On the row already selected: a slow second click would edit it, a double-click does not.
        f.Seznam->setCurrentIndex(f.Seznam->model()->index(row, 0));
        doubleClick(f.Seznam->viewport(), cell.center());
        QCOMPARE(f.Memo->cursorLine(), tiles[0]);
        QVERIFY(f.Memo->hasFocus());
        QCOMPARE(f.FindBar->text->text(), wanted);
        QVERIFY(f.FindBar->wholeLine->isChecked());
        for (std::size_t i = 1; i < tiles.size(); ++i) {
            QTest::keyClick(f.Memo, Qt::Key_F3);
            QCOMPARE(f.Memo->cursorLine(), tiles[i]);
        }
        QTest::keyClick(f.Memo, Qt::Key_F3);
        QCOMPARE(f.Memo->cursorLine(), tiles[0]);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Wrapped to the top"));
        // The double-click opened no editor.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QVERIFY(!f.Seznam->indexWidget(f.Seznam->model()->index(row, 0)));
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));

        // A slow second click on the selected row edits its caption.
        QTest::mouseClick(f.Seznam->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        // Enter on another row.
        f.Seznam->setFocus();
        f.Seznam->setCurrentIndex(f.Seznam->model()->index(0, 0));
        QTest::keyClick(f.Seznam, Qt::Key_Return);
        const QString first = QStringLiteral("UOGraphic = ") + f.Seznam->model()->index(0, 0).data().toString();
        QCOMPARE(f.Memo->lineText(f.Memo->cursorLine()), first);
        QCOMPARE(lines.indexOf(first), int(f.Memo->cursorLine()));

        // "Find in dump" in the list's context menu.
        const auto actions = f.SeznamMenu->actions();
        const auto it = std::find_if(actions.begin(), actions.end(),
                                     [](QAction* a) { return a->text() == QStringLiteral("Find in dump"); });
        QVERIFY(it != actions.end());

        // F2 still edits; a caption that is not a number finds nothing and says so.
        f.Seznam->setFocus();
        f.Seznam->setCurrentIndex(f.Seznam->model()->index(row, 0));
        QTest::keyClick(f.Seznam, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("abc"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.Seznam->model()->index(row, 0).data().toString(), QStringLiteral("abc"));
        const std::uint64_t selected = f.Memo->cursorLine();
        f.findPairInDump(row);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Not found"));
        QCOMPARE(f.Memo->cursorLine(), selected);
    }

    // Ctrl+G's "X, Y" selects the land tile's block line, across the 64-tile boundaries;
    // "#N" selects line N; anything else, and a missing tile, is said.
    void goToBlock()
    {
        TForm1& f = *form_;
        f.Cesta->setText(sample_);
        f.TlGoClick();
        const QStringList lines = dumpLines(*f.Memo);
        for (const char* where : {"0, 0", "0, 63", "1, 0", "1,1", " 63 , 63 ", "127, 63"}) {
            f.goToBlock(QString::fromLatin1(where));
            const QStringList xy = QString::fromLatin1(where).split(QLatin1Char(','));
            const QString wanted =
                QStringLiteral("Block X = %1, Y = %2").arg(xy[0].trimmed(), xy[1].trimmed());
            QCOMPARE(f.Memo->lineText(f.Memo->cursorLine()), wanted);
            QCOMPARE(int(f.Memo->cursorLine()), lines.indexOf(wanted));
            QVERIFY(f.Memo->hasFocus());
        }
        QVERIFY(boxes_.messages.isEmpty());
        f.goToBlock(QStringLiteral("#1"));
        QCOMPARE(f.Memo->cursorLine(), std::uint64_t{0});
        f.goToBlock(QStringLiteral("#%1").arg(lines.size()));
        QCOMPARE(int(f.Memo->cursorLine()), lines.size() - 1);
        f.goToBlock(QStringLiteral("128, 0"));
        f.goToBlock(QStringLiteral("0, 64"));
        f.goToBlock(QStringLiteral("#0"));
        f.goToBlock(QStringLiteral("twenty, 7"));
        QCOMPARE(boxes_.messages,
                 (QStringList{QStringLiteral("There is no land tile at block 128, 0."),
                              QStringLiteral("There is no land tile at block 0, 64."),
                              QStringLiteral("There is no line 0: the dump has %1 lines.").arg(lines.size()),
                              QStringLiteral("Type a block position as X, Y (for example 29, 7) or a line number as #N.")}));
        QCOMPARE(int(f.Memo->cursorLine()), lines.size() - 1);
    }

    // A search through many lines goes on in steps: the window handles its messages in
    // between, and Esc stops it.
    void longSearchStopsOnEsc()
    {
        TForm1& f = *form_;
        f.Memo->beginUpdate();
        for (std::int64_t k = 0; k < 6000000; ++k)
            f.Memo->append(facet::LandTileRecord{{k / 64, k % 64}, 0, {0, 1, 2}});
        f.Memo->endUpdate();
        f.FindBar->open();
        f.FindBar->text->setText(QStringLiteral("Z = 1"));
        QSignalSpy finished(f.FindBar, &app::FindBar::finished);
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        if (!f.FindBar->searching())
            QSKIP("the whole search took less than one step here");
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Searching..."));
        // The window handles input while the search goes on; Esc from the dump stops it.
        f.Memo->setFocus();
        QTest::keyClick(f.Memo, Qt::Key_Escape);
        QVERIFY(!f.FindBar->searching());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.FindBar->note->text(), QStringLiteral("Stopped"));
        QVERIFY(f.FindBar->isVisible());
        QVERIFY(!f.Memo->hasSelection());
        // Searching again finds nothing, in steps, to the end.
        QTest::keyClick(f.FindBar->text, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(f.FindBar->note->text(), QStringLiteral("Not found"), 60000);
    }

    // During a run, find waits: the bar's buttons are off and the note says why.
    void findWaitsForTheRun()
    {
        TForm1& f = *form_;
        f.FindBar->open();
        f.FindBar->text->setText(QStringLiteral("LandTile"));
        f.Cesta->setText(sample_);
        bool disabledAtYield = false;
        QString noteAtYield;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &f, [&] {
            if (f.running()) {
                disabledAtYield = !f.FindBar->next->isEnabled() && !f.FindBar->previous->isEnabled();
                noteAtYield = f.FindBar->note->text();
            }
        });
        probe.start(0);
        f.TlGoClick();
        probe.stop();
        QVERIFY(disabledAtYield);
        QCOMPARE(noteAtYield, QStringLiteral("Find waits for the end of the run"));
        QVERIFY(f.FindBar->next->isEnabled());
        QCOMPARE(f.FindBar->note->text(), QString());
        f.FindBar->findNext();
        QCOMPARE(f.Memo->lineText(f.Memo->cursorLine()), QStringLiteral("LandTile"));
    }

private:
    QTemporaryDir dir_;
    QString sample_;
};

QTEST_MAIN(FindTest)
#include "find_test.moc"
