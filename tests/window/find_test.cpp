// Finding in the dump: the matcher against plain text matching, the find bar's keys and
// notes, from a pair of the ID list to its land tiles, and going to a block.
#include "dump/find.h"
#include "app/main_window.h"
#include "app/message_boxes.h"
#include "form_fixture.h"
#include "support/records_file.h"

#include "dump/file_dump.h"

#include <QApplication>
#include <QDialog>
#include <QCheckBox>
#include <QClipboard>
#include <QFile>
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
// block lines, numbers at their extremes; the file that holds them.
std::vector<std::uint8_t> trickyFile()
{
    test_support::RecordsFile file;
    file.add(facet::HeaderRecord{{5, 3, 0}});
    std::int64_t k = 0;
    for (const int z : {5, 55, -5, 50, -55, -128, 127}) {
        file.add(facet::LandTileRecord{{}, 0, {static_cast<std::int8_t>(z), 3, 3}});
        ++k;
    }
    // Land tiles up to the places 29, 7 and 129, 7.
    for (const auto& [place, tile] : {std::pair{29 * 64 + 7, facet::LandTile{0, 3, 9494}},
                                      std::pair{129 * 64 + 7, facet::LandTile{0, 65535, 94941 % 65536}}}) {
        for (; k < place; ++k)
            file.add(facet::LandTileRecord{{}, 0, {1, 1, 1}});
        file.add(facet::LandTileRecord{{}, 0, tile});
        ++k;
    }
    const facet::StaticEntry statics[] = {{3, 5, 65535}, {33, -5, 0}, {65535, 0, 3}};
    file.add(facet::StaticGroupRecord{0, 3, statics});
    const facet::DelimiterEntry delimiters[] = {{3, 5, 3}, {255, -128, 9494}};
    file.add(facet::DelimiterGroupRecord{0, 2, delimiters});
    // The same lines again.
    for (std::int64_t n = 0; n < 70; ++n)
        file.add(facet::LandTileRecord{{}, 0,
                                       {static_cast<std::int8_t>(n % 11 - 5), static_cast<std::uint16_t>(3 + n % 3),
                                        static_cast<std::uint16_t>(n % 2 ? 3 : 9494)}});
    file.add(facet::StaticGroupRecord{0, 200, {statics, 2}});  // cut short: the file ends
    return file.bytes();
}

// Reads the file the records make in the window; returns its lines' texts.
template <class... Records>
QStringList readRecords(app::MainWindow& window, const QString& path, const Records&... records)
{
    test_support::RecordsFile file;
    file.add(records...);
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly))
        return {};
    const std::vector<std::uint8_t> bytes = file.bytes();
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
    out.close();
    window.fileNameEdit->setText(path);
    startRun(window);
    QStringList texts;
    for (const facet::DumpLine& l : test_support::wholeRunLines(bytes))
        texts << QString::fromStdString(facet::formatLine(l));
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

std::vector<std::uint64_t> allMatches(const dump::FileDump& store, dump::LineMatcher& matcher)
{
    std::vector<std::uint64_t> found;
    std::uint64_t from = 0;
    while (const auto line = dump::findInRange(store, matcher, from, store.size(), false)) {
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
        const std::vector<std::uint8_t> bytes = trickyFile();
        const std::vector<facet::DumpLine> lines = test_support::wholeRunLines(bytes);
        dump::FileDump store;
        store.openMemory(bytes);
        (void)dump::indexSource(store, "tricky");
        for (const bool matchCase : {false, true}) {
            for (const bool wholeLine : {false, true}) {
                std::vector<std::uint64_t> expected;
                for (std::uint64_t i = 0; i < lines.size(); ++i) {
                    const QString text = QString::fromStdString(facet::formatLine(lines[i]));
                    const Qt::CaseSensitivity cs = matchCase ? Qt::CaseSensitive : Qt::CaseInsensitive;
                    if (wholeLine ? text.compare(query, cs) == 0 : text.contains(query, cs))
                        expected.push_back(i);
                }
                dump::LineMatcher matcher(dump::FindQuery{query.toStdString(), matchCase, wholeLine});
                const QString setting = QStringLiteral("case %1, whole line %2").arg(matchCase).arg(wholeLine);
                QVERIFY2(allMatches(store, matcher) == expected, qPrintable(setting));
                if (wholeLine && !matchCase)
                    QCOMPARE(matcher.byValue(), byValue);
                // Backward from the end finds the last one.
                dump::LineMatcher again(dump::FindQuery{query.toStdString(), matchCase, wholeLine});
                const auto last = dump::findInRange(store, again, 0, store.size(), true);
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
        app::MainWindow& f = *form_;
        const QSize before = f.dumpView->size();
        // Three land tiles between static groups; one "Z = 29" line, before two lines
        // that contain "29" (colours 129 and 229) after the second land tile.
        std::vector<facet::StaticEntry> first, second, third;
        for (int i = 0; i < 99; ++i)
            first.push_back({7, static_cast<std::int8_t>(i), 0});
        second.assign(20, {7, 1, 0});
        second[0].color = 129;
        third.assign(20, {7, 1, 0});
        third[0].color = 229;
        const QStringList texts = readRecords(
            f, dir_.filePath(QStringLiteral("find.dat")), facet::LandTileRecord{{0, 0}, 0, {0, 1, 2}}, facet::StaticGroupRecord{0, 99, first},
            facet::LandTileRecord{{0, 1}, 0, {0, 1, 2}}, facet::StaticGroupRecord{0, 20, second},
            facet::LandTileRecord{{0, 2}, 0, {0, 1, 2}}, facet::StaticGroupRecord{0, 20, third});
        const std::vector<std::uint64_t> land = linesWith(texts, QStringLiteral("LandTile"));
        const std::vector<std::uint64_t> with29 = linesWith(texts, QStringLiteral("29"));
        QCOMPARE(land.size(), std::size_t{3});
        QCOMPARE(with29.size(), std::size_t{3});
        const std::uint64_t z29 = with29[0], c129 = with29[1], c229 = with29[2];
        QCOMPARE(texts[int(z29)], QStringLiteral("Z = 29"));
        QVERIFY(z29 < land[1] && land[1] < c129 && c129 < c229);
        f.dumpView->setFocus();
        QVERIFY(!f.findBar->isVisible());

        QTest::keyClick(f.dumpView, Qt::Key_F, Qt::ControlModifier);
        QVERIFY(f.findBar->isVisible());
        QVERIFY(f.findBar->text->hasFocus());
        QCOMPARE(f.dumpView->size(), before);  // laid over the dump, which keeps its place
        QTest::keyClicks(f.findBar->text, QStringLiteral("landtile"));
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        QCOMPARE(f.dumpView->selectionFirst(), land[0]);
        QCOMPARE(f.dumpView->selectionLast(), land[0]);
        QCOMPARE(f.findBar->note->text(), QString());
        const std::uint64_t top = f.dumpView->topLine();
        QVERIFY(top <= land[0] && land[0] < top + f.dumpView->linesPerPage());
        QTest::keyClick(f.findBar->text, Qt::Key_Enter);
        QCOMPARE(f.dumpView->cursorLine(), land[1]);
        // Out of sight: centred.
        QCOMPARE(f.dumpView->topLine(), land[1] - f.dumpView->linesPerPage() / 2);
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        QCOMPARE(f.dumpView->cursorLine(), land[0]);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Wrapped to the top"));
        QTest::keyClick(f.findBar->text, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.dumpView->cursorLine(), land[2]);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Wrapped to the bottom"));
        QTest::keyClick(f.findBar->text, Qt::Key_Return, Qt::ShiftModifier);
        QCOMPARE(f.dumpView->cursorLine(), land[1]);
        QCOMPARE(f.findBar->note->text(), QString());

        // Match case: "landtile" is in no line; the selection stays.
        f.findBar->matchCase->setChecked(true);
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Not found"));
        QCOMPARE(f.dumpView->cursorLine(), land[1]);
        f.findBar->text->setText(QStringLiteral("LandTile"));
        QTest::mouseClick(f.findBar->next, Qt::LeftButton);
        QCOMPARE(f.dumpView->cursorLine(), land[2]);
        QTest::mouseClick(f.findBar->previous, Qt::LeftButton);
        QCOMPARE(f.dumpView->cursorLine(), land[1]);

        // F3 and Shift+F3 from the dump; Whole line.
        f.dumpView->setFocus();
        f.findBar->text->setText(QStringLiteral("29"));
        QTest::keyClick(f.dumpView, Qt::Key_F3);
        QCOMPARE(f.dumpView->cursorLine(), c129);
        QTest::keyClick(f.dumpView, Qt::Key_F3);
        QCOMPARE(f.dumpView->cursorLine(), c229);
        QTest::keyClick(f.dumpView, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.dumpView->cursorLine(), c129);
        f.findBar->text->setText(QStringLiteral("Z = 29"));
        f.findBar->wholeLine->setChecked(true);
        QTest::keyClick(f.dumpView, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.dumpView->cursorLine(), z29);
        QTest::keyClick(f.dumpView, Qt::Key_F3, Qt::ShiftModifier);
        QCOMPARE(f.dumpView->cursorLine(), z29);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Wrapped to the bottom"));

        // Ctrl+C copies the found line.
        QTest::keyClick(f.dumpView, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Z = 29"));

        // Esc in the bar closes it and gives the focus back to the dump.
        f.findBar->text->setFocus();
        QTest::keyClick(f.findBar->text, Qt::Key_Escape);
        QVERIFY(!f.findBar->isVisible());
        QVERIFY(f.dumpView->hasFocus());
        QCOMPARE(f.dumpView->coveredHeight(), 0);
    }

    // F3 with nothing searched yet opens the bar; the last lines stay reachable above it.
    void f3OpensAndLastLineAboveBar()
    {
        app::MainWindow& f = *form_;
        std::vector<facet::StaticEntry> entries;
        for (int i = 0; i < 249; ++i)
            entries.push_back({static_cast<std::uint16_t>(i), 0, 0});
        const QStringList texts = readRecords(f, dir_.filePath(QStringLiteral("last.dat")),
                                              facet::StaticGroupRecord{0, 249, entries},
                                              facet::LandTileRecord{{0, 0}, 0, {0, 1, 999}});
        const std::uint64_t last = std::uint64_t(texts.indexOf(QStringLiteral("UOGraphic = 999")));
        // The header, the land tile before the group, the group, the tile's fifth line.
        QCOMPARE(last, std::uint64_t{5 + 6 + 999 + 4});
        f.dumpView->setFocus();
        QTest::keyClick(f.dumpView, Qt::Key_F3);
        QVERIFY(f.findBar->isVisible());
        QVERIFY(f.findBar->text->hasFocus());
        QVERIFY(f.dumpView->coveredHeight() > 0);
        f.findBar->text->setText(QStringLiteral("UOGraphic = 999"));
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        QCOMPARE(f.dumpView->cursorLine(), last);
        // The found line is painted above the bar.
        const int lh = f.dumpView->fontMetrics().height();
        const int y = int(last - f.dumpView->topLine()) * lh;
        QVERIFY(y + lh <= f.dumpView->viewport()->height() - f.dumpView->coveredHeight());
    }

    // The open bar stays on the dump's bottom edge, the dump's width, whatever the window's
    // size: made taller, shorter, wider, narrower, maximised and restored.
    void barOnTheDumpsBottomEdge_data()
    {
        QTest::addColumn<QSize>("size");  // none: maximised, then restored
        QTest::newRow("taller") << QSize(514, 760);
        QTest::newRow("shorter") << QSize(514, 330);
        QTest::newRow("wider and taller") << QSize(900, 640);
        QTest::newRow("narrower and shorter") << QSize(514, 250);
        QTest::newRow("maximised, then restored") << QSize();
    }
    void barOnTheDumpsBottomEdge()
    {
        QFETCH(QSize, size);
        app::MainWindow& f = *form_;
        f.findBar->open();
        const auto onBottomEdge = [&f](const char* when) {
            const QRect area = f.dumpView->viewport()->geometry();
            const QRect bar = f.findBar->geometry();
            if (bar.bottom() != area.bottom() || bar.left() != area.left() || bar.width() != area.width())
                qWarning("%s: the bar at %d..%d (left %d, width %d), the viewport at %d..%d (left %d, width %d)", when,
                         bar.top(), bar.bottom(), bar.left(), bar.width(), area.top(), area.bottom(), area.left(),
                         area.width());
            return bar.bottom() == area.bottom() && bar.left() == area.left() && bar.width() == area.width() &&
                   f.dumpView->coveredHeight() == bar.height();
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
        QVERIFY(f.findBar->isVisible());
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
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const QAbstractItemModel& model = *f.pairList->model();
        QVERIFY(model.rowCount() > 3);
        const int row = 2;
        const QString other = model.index(0, 0).data().toString();
        const QStringList lines = dumpLines(*f.dumpView);
        f.dumpView->selectLines(5, 5);
        f.findBar->text->setText(QStringLiteral("earlier query"));

        f.pairList->setFocus();
        f.pairList->setCurrentIndex(model.index(row, 0));
        QTest::keyClick(f.pairList, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(other);
        QTest::keyClick(editor, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        QTRY_COMPARE(model.index(row, 0).data().toString(), other);
        QTRY_VERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QCOMPARE(f.dumpView->cursorLine(), std::uint64_t{5});
        QCOMPARE(f.findBar->text->text(), QStringLiteral("earlier query"));
        QVERIFY(!f.findBar->isVisible());

        // The same key again, the row no longer edited: it finds the caption as it is now.
        f.pairList->setFocus();
        QTest::keyClick(f.pairList, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        const QString wanted = QStringLiteral("UOGraphic = ") + other;
        QCOMPARE(f.findBar->text->text(), wanted);
        QCOMPARE(int(f.dumpView->cursorLine()), int(lines.indexOf(wanted)));
    }

    // Double-click or Enter on a row selects its first land tile's `UOGraphic = N` line and
    // gives the dump the focus; F3 goes on through that ID's land tiles only.
    void pairToLandTiles()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        QVERIFY(f.pairList->model()->rowCount() > 3);
        const QStringList lines = dumpLines(*f.dumpView);
        const int row = 2;
        const QString id = f.pairList->model()->index(row, 0).data().toString();
        const QString wanted = QStringLiteral("UOGraphic = ") + id;
        std::vector<std::uint64_t> tiles;
        for (int i = 0; i < lines.size(); ++i)
            if (lines[i] == wanted)
                tiles.push_back(std::uint64_t(i));
        QVERIFY(tiles.size() >= 2);

        const QRect cell = f.pairList->visualRect(f.pairList->model()->index(row, 0));
        // On the row already selected: a slow second click would edit it, a double-click does not.
        f.pairList->setCurrentIndex(f.pairList->model()->index(row, 0));
        doubleClick(f.pairList->viewport(), cell.center());
        QCOMPARE(f.dumpView->cursorLine(), tiles[0]);
        QVERIFY(f.dumpView->hasFocus());
        QCOMPARE(f.findBar->text->text(), wanted);
        QVERIFY(f.findBar->wholeLine->isChecked());
        for (std::size_t i = 1; i < tiles.size(); ++i) {
            QTest::keyClick(f.dumpView, Qt::Key_F3);
            QCOMPARE(f.dumpView->cursorLine(), tiles[i]);
        }
        QTest::keyClick(f.dumpView, Qt::Key_F3);
        QCOMPARE(f.dumpView->cursorLine(), tiles[0]);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Wrapped to the top"));
        // The double-click opened no editor.
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QVERIFY(!f.pairList->indexWidget(f.pairList->model()->index(row, 0)));
        QVERIFY(!qobject_cast<QLineEdit*>(QApplication::focusWidget()));

        // A slow second click on the selected row edits its caption.
        QTest::mouseClick(f.pairList->viewport(), Qt::LeftButton, {}, cell.center());
        QTRY_VERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);

        // Enter on another row.
        f.pairList->setFocus();
        f.pairList->setCurrentIndex(f.pairList->model()->index(0, 0));
        QTest::keyClick(f.pairList, Qt::Key_Return);
        const QString first = QStringLiteral("UOGraphic = ") + f.pairList->model()->index(0, 0).data().toString();
        QCOMPARE(f.dumpView->lineText(f.dumpView->cursorLine()), first);
        QCOMPARE(lines.indexOf(first), int(f.dumpView->cursorLine()));

        // "Find in dump" in the list's context menu.
        const auto actions = f.pairListMenu->actions();
        const auto it = std::find_if(actions.begin(), actions.end(),
                                     [](QAction* a) { return a->text() == QStringLiteral("Find in dump"); });
        QVERIFY(it != actions.end());

        // F2 still edits; a caption that is not a number finds nothing and says so.
        f.pairList->setFocus();
        f.pairList->setCurrentIndex(f.pairList->model()->index(row, 0));
        QTest::keyClick(f.pairList, Qt::Key_F2);
        auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(editor);
        editor->setText(QStringLiteral("abc"));
        QTest::keyClick(editor, Qt::Key_Return);
        QTRY_COMPARE(f.pairList->model()->index(row, 0).data().toString(), QStringLiteral("abc"));
        const std::uint64_t selected = f.dumpView->cursorLine();
        f.findPairInDump(row);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Not found"));
        QCOMPARE(f.dumpView->cursorLine(), selected);
    }

    // Ctrl+G's "X, Y" selects the land tile's block line, across the 64-tile boundaries;
    // "#N" selects line N; anything else, and a missing tile, is said, in no message box.
    void goToBlock()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const QStringList lines = dumpLines(*f.dumpView);
        for (const char* where : {"0, 0", "0, 63", "1, 0", "1,1", " 63 , 63 ", "127, 63"}) {
            QCOMPARE(f.goToBlock(QString::fromLatin1(where)), QString());
            const QStringList xy = QString::fromLatin1(where).split(QLatin1Char(','));
            const QString wanted =
                QStringLiteral("Block X = %1, Y = %2").arg(xy[0].trimmed(), xy[1].trimmed());
            QCOMPARE(f.dumpView->lineText(f.dumpView->cursorLine()), wanted);
            QCOMPARE(int(f.dumpView->cursorLine()), lines.indexOf(wanted));
            QVERIFY(f.dumpView->hasFocus());
        }
        f.goToBlock(QStringLiteral("#1"));
        QCOMPARE(f.dumpView->cursorLine(), std::uint64_t{0});
        f.goToBlock(QStringLiteral("#%1").arg(lines.size()));
        QCOMPARE(int(f.dumpView->cursorLine()), lines.size() - 1);
        QStringList problems;
        for (const char* where : {"128, 0", "0, 64", "#0", "twenty, 7"})
            problems.append(f.goToBlock(QString::fromLatin1(where)));
        QVERIFY(boxes_.messages.isEmpty());
        QCOMPARE(problems,
                 (QStringList{QStringLiteral("There is no land tile at block 128, 0."),
                              QStringLiteral("There is no land tile at block 0, 64."),
                              QStringLiteral("There is no line 0: the dump has %1 lines.").arg(lines.size()),
                              QStringLiteral("Type a block position as X, Y (for example 29, 7) or a line number as #N.")}));
        QCOMPARE(int(f.dumpView->cursorLine()), lines.size() - 1);
    }

    // The Ctrl+G dialog stays open after a bad entry, the entry kept and selected and the
    // problem under it; a good one then closes it and goes there.
    void goToDialogKeepsABadEntry()
    {
        app::MainWindow& f = *form_;
        f.fileNameEdit->setText(sample_);
        startRun(f);
        const QStringList lines = dumpLines(*f.dumpView);
        bool checked = false;
        QTimer::singleShot(0, this, [&] {
            auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            QVERIFY(dialog);
            auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("goToEdit"));
            auto* note = dialog->findChild<QLabel*>(QStringLiteral("goToNote"));
            QVERIFY(edit && note);
            QTest::keyClicks(edit, QStringLiteral("twenty, 7"));
            QTest::keyClick(edit, Qt::Key_Return);
            QVERIFY(dialog->isVisible());
            QCOMPARE(edit->text(), QStringLiteral("twenty, 7"));
            QCOMPARE(edit->selectedText(), QStringLiteral("twenty, 7"));
            QCOMPARE(note->text(),
                     QStringLiteral("Type a block position as X, Y (for example 29, 7) or a line number as #N."));
            QVERIFY(note->isVisible());
            QTest::keyClicks(edit, QStringLiteral("1, 1"));
            QTest::keyClick(edit, Qt::Key_Return);
            checked = true;
        });
        f.askGoToBlock();
        QVERIFY(checked);
        QVERIFY(!QApplication::activeModalWidget());
        QCOMPARE(f.dumpView->lineText(f.dumpView->cursorLine()), QStringLiteral("Block X = 1, Y = 1"));
        QVERIFY(boxes_.messages.isEmpty());
    }

    // A search through many lines goes on in steps: the window handles its messages in
    // between, and Esc stops it.
    void longSearchStopsOnEsc()
    {
        app::MainWindow& f = *form_;
        {
            // Six million land tiles.
            test_support::RecordsFile file;
            for (int k = 0; k < 6000000; ++k)
                file.add(facet::LandTileRecord{{}, 0, {0, 1, 2}});
            QFile out(dir_.filePath(QStringLiteral("long.dat")));
            QVERIFY(out.open(QIODevice::WriteOnly));
            const std::vector<std::uint8_t> bytes = file.bytes();
            out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<qint64>(bytes.size()));
        }
        f.fileNameEdit->setText(dir_.filePath(QStringLiteral("long.dat")));
        startRun(f);
        QCOMPARE(f.dumpView->lineCount(), std::uint64_t{5 + 6 * 6000000});
        f.findBar->open();
        f.findBar->text->setText(QStringLiteral("Z = 1"));
        QSignalSpy finished(f.findBar, &app::FindBar::finished);
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        if (!f.findBar->searching())
            QSKIP("the whole search took less than one step here");
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Searching..."));
        // The window handles input while the search goes on; Esc from the dump stops it.
        f.dumpView->setFocus();
        QTest::keyClick(f.dumpView, Qt::Key_Escape);
        QVERIFY(!f.findBar->searching());
        QCOMPARE(finished.count(), 1);
        QCOMPARE(f.findBar->note->text(), QStringLiteral("Stopped"));
        QVERIFY(f.findBar->isVisible());
        QVERIFY(!f.dumpView->hasSelection());
        // Searching again finds nothing, in steps, to the end.
        QTest::keyClick(f.findBar->text, Qt::Key_Return);
        QTRY_COMPARE_WITH_TIMEOUT(f.findBar->note->text(), QStringLiteral("Not found"), 60000);
    }

    // During a run, find waits: the bar's buttons are off and the note says why.
    void findWaitsForTheRun()
    {
        app::MainWindow& f = *form_;
        f.findBar->open();
        f.findBar->text->setText(QStringLiteral("LandTile"));
        f.fileNameEdit->setText(sample_);
        bool disabledDuringRun = false;
        QString noteDuringRun;
        QTimer probe;
        connect(&probe, &QTimer::timeout, &f, [&] {
            if (f.running()) {
                disabledDuringRun = !f.findBar->next->isEnabled() && !f.findBar->previous->isEnabled();
                noteDuringRun = f.findBar->note->text();
            }
        });
        probe.start(0);
        startRun(f);
        probe.stop();
        QVERIFY(disabledDuringRun);
        QCOMPARE(noteDuringRun, QStringLiteral("Find waits for the end of the run"));
        QVERIFY(f.findBar->next->isEnabled());
        QCOMPARE(f.findBar->note->text(), QString());
        f.findBar->findNext();
        QCOMPARE(f.dumpView->lineText(f.dumpView->cursorLine()), QStringLiteral("LandTile"));
    }

private:
    QString sample_;
};

QTEST_MAIN(FindTest)
#include "find_test.moc"
