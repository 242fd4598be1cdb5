// The window's dump store, without the window: random mixes of records (land tiles in and
// out of the run's numbering, groups of every size, records cut short) read back line by
// line exactly as the core's record function writes them, across block ends and clears.
#include "dump/find.h"
#include "dump/record_store.h"
#include "dump/text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <stdexcept>
#include <type_traits>
#include <string>
#include <variant>
#include <vector>

namespace {

using Record = std::variant<facet::HeaderRecord, facet::LandTileRecord, std::vector<facet::StaticEntry>,
                            std::vector<facet::DelimiterEntry>>;

// A group as generated: its count and the entries read (fewer when cut short).
struct Generated {
    Record record;
    std::uint8_t count = 0;
};

struct Mix {
    int landPercent = 70;  // of the records: land tiles; the rest static and delimiter groups
    int jumpPermille = 0;  // land tiles that leave the run's numbering
    int cutPermille = 0;   // records cut short
    int maxGroup = 12;     // entries of a group at most
};

class Generator {
public:
    Generator(std::uint32_t seed, Mix mix) : rng_(seed), mix_(mix) {}

    std::vector<Generated> make(std::uint64_t lines)
    {
        std::vector<Generated> out;
        std::uint64_t made = 0;
        std::int64_t k = 0;
        const bool headerCut = cut();
        // Made in place: GCC's -O2 with the sanitizers takes a moved temporary's unused
        // vector alternative for uninitialised.
        out.emplace_back();
        out.back().record = facet::HeaderRecord{{u8(), u8(), u8()}, !headerCut};
        made += headerCut ? 1 : 5;
        while (made < lines) {
            if (pick(0, 99) < mix_.landPercent) {
                if (pick(0, 999) < mix_.jumpPermille)
                    k = pick(0, std::int64_t{1} << 40);
                facet::LandTileRecord t{{k >> 6, k & 63}, 0, {s8(), u16(), u16()}, !cut()};
                ++k;
                made += t.complete ? 6 : 2;
                out.push_back({t});
                continue;
            }
            const auto count = static_cast<std::uint8_t>(pick(1, mix_.maxGroup));
            const std::size_t read = cut() ? static_cast<std::size_t>(pick(0, count - 1)) : count;
            made += 3 + 4 * read;
            if (pick(0, 1) == 0) {
                std::vector<facet::StaticEntry> e;
                for (std::size_t i = 0; i < read; ++i)
                    e.push_back({u16(), s8(), u16()});
                out.push_back({e, count});
            } else {
                std::vector<facet::DelimiterEntry> e;
                for (std::size_t i = 0; i < read; ++i)
                    e.push_back({u8(), s8(), u16()});
                out.push_back({e, count});
            }
        }
        return out;
    }

private:
    std::int64_t pick(std::int64_t low, std::int64_t high)
    {
        return std::uniform_int_distribution<std::int64_t>(low, high)(rng_);
    }
    bool cut() { return pick(0, 999) < mix_.cutPermille; }
    std::uint8_t u8() { return static_cast<std::uint8_t>(pick(0, 255)); }
    std::int8_t s8() { return static_cast<std::int8_t>(pick(-128, 127)); }
    std::uint16_t u16() { return static_cast<std::uint16_t>(pick(0, 65535)); }

    std::mt19937 rng_;
    Mix mix_;
};

// Hands a generated record to f as the record type the run hands on.
template <class F>
void asRecord(const Generated& g, F&& f)
{
    if (const auto* h = std::get_if<facet::HeaderRecord>(&g.record))
        f(*h);
    else if (const auto* t = std::get_if<facet::LandTileRecord>(&g.record))
        f(*t);
    else if (const auto* s = std::get_if<std::vector<facet::StaticEntry>>(&g.record))
        f(facet::StaticGroupRecord{0, g.count, *s});
    else
        f(facet::DelimiterGroupRecord{0, g.count, std::get<std::vector<facet::DelimiterEntry>>(g.record)});
}

// The records' lines, by the core's record function.
std::vector<facet::DumpLine> linesOf(const std::vector<Generated>& records)
{
    std::vector<facet::DumpLine> lines;
    for (const Generated& g : records)
        asRecord(g, [&](const auto& r) {
            facet::recordLines(r, 0, [&](const facet::DumpLine& l) {
                lines.push_back(l);
                return false;
            });
        });
    return lines;
}

std::string text(const facet::DumpLine& l) { return facet::formatLine(l); }

// Adds the records and reads every line back: at random places, in scans from random
// starts, and by the record that holds it.
void addAndCheck(dump::RecordStore& store, const std::vector<Generated>& records, std::uint32_t seed)
{
    for (const Generated& g : records)
        asRecord(g, [&](const auto& r) { store.add(r); });
    const std::vector<facet::DumpLine> lines = linesOf(records);
    ASSERT_EQ(store.size(), lines.size());
    for (std::uint64_t i = 0; i < lines.size(); ++i)
        ASSERT_EQ(text(store.at(i)), text(lines[i])) << "line " << i;

    std::mt19937 rng(seed);
    for (int n = 0; n < 200; ++n) {
        const std::uint64_t first = std::uniform_int_distribution<std::uint64_t>(0, lines.size() - 1)(rng);
        const std::uint64_t end = std::min<std::uint64_t>(lines.size(), first + 3000);
        std::uint64_t next = first;
        const std::uint64_t stop = store.scan(first, end, [&](std::uint64_t line, const facet::DumpLine& l) {
            EXPECT_EQ(line, next);
            EXPECT_EQ(text(l), text(lines[line]));
            ++next;
            return false;
        });
        EXPECT_EQ(stop, end);
        EXPECT_EQ(next, end);
        char a[facet::maxLineLength];
        EXPECT_EQ(std::string(a, store.format(first, a)), text(lines[first]));
    }

    // The record of a line holds it, and gives its lines again.
    dump::StoredRecord got;
    std::uint64_t line = 0;
    for (std::size_t r = 0; r < records.size(); r += 1 + r % 97) {
        line = 0;
        for (std::size_t j = 0; j < r; ++j)
            asRecord(records[j], [&](const auto& rec) { line += facet::lineCount(rec); });
        store.recordOf(line + (r % 3), got);
        asRecord(records[r], [&](const auto& rec) {
            const std::uint32_t n = facet::lineCount(rec);
            if (r % 3 >= n)
                return;
            EXPECT_EQ(got.firstLine, line);
            EXPECT_EQ(got.lines, n);
            std::visit(
                [&](const auto& stored) {
                    std::uint64_t at = line;
                    facet::recordLines(stored, 0, [&](const facet::DumpLine& l) {
                        EXPECT_EQ(text(l), text(lines[at++]));
                        return false;
                    });
                    EXPECT_EQ(at, line + n);
                },
                got.record);
        });
    }
}

TEST(RecordStore, RandomMixesReadBackAsTheRecordFunctionWritesThem)
{
    struct Case {
        const char* what;
        Mix mix;
        std::uint64_t lines;
    };
    const Case cases[] = {
        {"run shapes", {}, 20000},
        {"groups only, up to 255 entries", {0, 0, 0, 255}, 30000},
        {"land tiles out of the numbering", {80, 50, 0, 12}, 20000},
        {"records cut short", {60, 10, 100, 40}, 20000},
        // Several blocks: records cross block ends.
        {"past the first block", {70, 1, 1, 255}, 3'000'000},
    };
    std::uint32_t seed = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dump::RecordStore store;
        addAndCheck(store, Generator(seed, c.mix).make(c.lines), seed);
        ++seed;
    }
}

// The saved text is every line's text with LF, in pieces of about the size asked; the map's
// walk meets every complete land tile at its `Block X` line and no other record.
TEST(RecordStore, WholeTextAndLandTilesAgreeWithTheRecords)
{
    struct Case {
        const char* what;
        Mix mix;
        std::uint64_t lines;
    };
    const Case cases[] = {
        {"run shapes", {}, 20000},
        {"land tiles out of the numbering", {80, 50, 0, 12}, 20000},
        {"records cut short", {60, 10, 100, 40}, 20000},
        {"past the first block", {70, 1, 1, 255}, 1'500'000},
    };
    std::uint32_t seed = 40;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<Generated> records = Generator(seed++, c.mix).make(c.lines);
        dump::RecordStore store;
        std::string expected;
        struct Tile {
            std::uint64_t line;
            facet::BlockPosition block;
            facet::LandTile tile;
            bool operator==(const Tile& o) const
            {
                return line == o.line && block == o.block && tile.z == o.tile.z &&
                       tile.krGraphic == o.tile.krGraphic && tile.uoGraphic == o.tile.uoGraphic;
            }
        };
        std::vector<Tile> tiles;
        std::uint64_t line = 0;
        for (const Generated& g : records)
            asRecord(g, [&](const auto& r) {
                store.add(r);
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, facet::LandTileRecord>)
                    if (r.complete)
                        tiles.push_back({line, r.block, r.tile});
                line += facet::lineCount(r);
            });
        for (const facet::DumpLine& l : linesOf(records))
            expected += text(l) + '\n';

        std::string got;
        std::uint64_t done = 0;
        bool pieceTooLarge = false;
        // A piece ends with the record that passes 4096 bytes.
        const std::size_t longestRecord = (3 + 4 * 255) * facet::maxLineText;
        dump::writeText(
            store, [&](std::string_view piece) { got += piece, pieceTooLarge |= piece.size() > 4096 + longestRecord; },
            [&](std::uint64_t lines) {
                EXPECT_GT(lines, done);
                done = lines;
            },
            4096);
        EXPECT_FALSE(pieceTooLarge);
        EXPECT_EQ(done, store.size());
        EXPECT_TRUE(got == expected);

        std::vector<Tile> walked;
        store.landTiles([&](std::uint64_t at, facet::BlockPosition b, facet::LandTile t) { walked.push_back({at, b, t}); });
        EXPECT_TRUE(walked == tiles);
    }

    // What stops the writing is passed on after the first piece.
    dump::RecordStore store;
    for (const Generated& g : Generator(3, {}).make(5000))
        asRecord(g, [&](const auto& r) { store.add(r); });
    int pieces = 0;
    EXPECT_THROW(dump::writeText(
                     store, [&](std::string_view) { ++pieces; }, [](std::uint64_t) { throw std::runtime_error("stop"); },
                     1024),
                 std::runtime_error);
    EXPECT_EQ(pieces, 1);
}

TEST(RecordStore, ClearsKeepTheirBlocksAndLeaveNothingBehind)
{
    dump::RecordStore store;
    std::size_t held = 0;
    for (std::uint32_t run = 0; run < 3; ++run) {
        SCOPED_TRACE(run);
        store.clear();
        EXPECT_EQ(store.size(), 0u);
        EXPECT_EQ(store.usedBytes(), 0u);
        if (run > 0) {
            EXPECT_EQ(store.memoryBytes(), held);
        }
        // Each run differs from the last, so a line left over would show.
        addAndCheck(store, Generator(100 + run, {60, 5, 5, 200}).make(2'500'000), run);
        EXPECT_GT(store.usedBytes(), dump::RecordStore::blockBytes);
        held = std::max(held, store.memoryBytes());
    }
}

TEST(RecordStore, ARunsLandTilesTakeAboutOneBytePerLine)
{
    dump::RecordStore store;
    store.add(facet::HeaderRecord{{0, 0, 0}});
    const std::int64_t tiles = 500000;
    for (std::int64_t k = 0; k < tiles; ++k)
        store.add(facet::LandTileRecord{{k / 64, k % 64}, 0, {0, static_cast<std::uint16_t>(1000 + k % 7), 5}});
    EXPECT_EQ(store.size(), 5u + 6u * static_cast<std::uint64_t>(tiles));
    EXPECT_EQ(text(store.at(5 + 6 * 4097)), "Block X = 64, Y = 1");
    EXPECT_LT(double(store.usedBytes()) / double(store.size()), 1.2);
}

// Find over the store: every line that matches, forward and backward, and a whole-line
// value query answered from the values agree with matching each line's text.
TEST(RecordStore, FindAgreesWithTheTextOfEveryLine)
{
    dump::RecordStore store;
    const std::vector<Generated> records = Generator(7, {60, 5, 20, 30}).make(40000);
    for (const Generated& g : records)
        asRecord(g, [&](const auto& r) { store.add(r); });
    const std::vector<facet::DumpLine> lines = linesOf(records);
    const dump::FindQuery queries[] = {
        {"z = -1", false, false}, {"Z = -1", true, true}, {"Graphics = 5", false, false},
        {"Block X = 0, Y = 7", true, true}, {"", false, true}, {"---", false, false}, {"type", false, false},
    };
    for (const dump::FindQuery& q : queries) {
        SCOPED_TRACE(q.text);
        dump::LineMatcher matcher(q);
        std::vector<std::uint64_t> expected;
        for (std::uint64_t i = 0; i < lines.size(); ++i)
            if (matcher.textMatches(lines[i]))
                expected.push_back(i);
        std::vector<std::uint64_t> forward;
        for (std::uint64_t at = 0;;) {
            const auto found = dump::findInRange(store, matcher, at, store.size(), false);
            if (!found)
                break;
            forward.push_back(*found);
            at = *found + 1;
        }
        EXPECT_EQ(forward, expected);
        std::vector<std::uint64_t> backward;
        for (std::uint64_t end = store.size();;) {
            const auto found = dump::findInRange(store, matcher, 0, end, true);
            if (!found)
                break;
            backward.insert(backward.begin(), *found);
            end = *found;
        }
        EXPECT_EQ(backward, expected);
    }
}

}  // namespace

// A dump of many package members: each member's heading line stands before its records,
// whose land tile numbering starts anew; the text, the lines, a search and each member's
// land tiles agree with the records and headings as added. A heading may be longer than
// any record's line.
TEST(RecordStore, MemberHeadingsStandBeforeEachMembersRecords)
{
    const std::vector<std::string> names = {"facet0.uop/facet0_0_1.dat", std::string(300, 'n') + ".uop/x.dat",
                                            "facet0.uop/facet0_1_0.dat"};
    dump::RecordStore store;
    std::vector<std::string> expectedLines;
    std::string expectedText;
    std::vector<std::uint64_t> starts;
    std::vector<std::uint64_t> tilesPerMember;
    std::uint32_t seed = 90;
    for (const std::string& name : names) {
        starts.push_back(expectedLines.size());
        store.addHeading(name);
        expectedLines.push_back(facet::headingLine(name));
        expectedText += facet::headingLine(name) + "\n";
        // Past a block's end for the middle member, where the index entries fall inside it.
        const std::vector<Generated> records = Generator(seed++, {}).make(name.size() > 100 ? 600'000 : 3000);
        std::uint64_t tiles = 0;
        for (const Generated& g : records)
            asRecord(g, [&](const auto& r) {
                store.add(r);
                if constexpr (std::is_same_v<std::decay_t<decltype(r)>, facet::LandTileRecord>)
                    tiles += r.complete ? 1 : 0;
                std::string piece(facet::maxRecordText(r), '\0');
                piece.resize(static_cast<std::size_t>(facet::formatRecord(r, piece.data()) - piece.data()));
                expectedText += piece;
            });
        for (const facet::DumpLine& l : linesOf(records))
            expectedLines.push_back(text(l));
        tilesPerMember.push_back(tiles);
    }
    ASSERT_EQ(store.size(), expectedLines.size());
    ASSERT_EQ(store.headings().size(), names.size());
    for (std::size_t m = 0; m < names.size(); ++m) {
        EXPECT_EQ(store.headings()[m].line, starts[m]);
        EXPECT_EQ(store.headings()[m].name, names[m]);
        EXPECT_EQ(store.at(starts[m]).form, facet::LineForm::Heading);
    }
    for (std::uint64_t i = 0; i < store.size(); i += 97)
        ASSERT_EQ(store.text(i), expectedLines[i]) << i;

    std::string whole;
    dump::writeText(store, [&](std::string_view piece) { whole += piece; }, {}, 4096);
    EXPECT_TRUE(whole == expectedText);

    // Each member's land tiles, numbered from its own start.
    for (std::size_t m = 0; m < names.size(); ++m) {
        const std::uint64_t end = m + 1 < names.size() ? starts[m + 1] : store.size();
        std::uint64_t tiles = 0;
        bool firstAtZero = false;
        store.landTiles(starts[m], end, [&](std::uint64_t line, facet::BlockPosition b, facet::LandTile) {
            EXPECT_TRUE(line > starts[m] && line < end);
            if (tiles++ == 0)
                firstAtZero = b.x == 0 && b.y == 0;
        });
        EXPECT_EQ(tiles, tilesPerMember[m]) << m;
        EXPECT_TRUE(firstAtZero) << m;
    }

    // A heading is found by its text, in either direction, and never by a value query.
    dump::LineMatcher byName({"FACET0_1_0", false, false});
    EXPECT_EQ(dump::findInRange(store, byName, 0, store.size(), false), starts[2]);
    EXPECT_EQ(dump::findInRange(store, byName, 0, store.size(), true), starts[2]);
    dump::LineMatcher whole300({facet::headingLine(names[1]), true, true});
    EXPECT_EQ(dump::findInRange(store, whole300, 0, store.size(), false), starts[1]);
    dump::LineMatcher equals({"==>", false, false});
    EXPECT_EQ(dump::findInRange(store, equals, starts[0] + 1, store.size(), false), starts[1]);

    store.clear();
    EXPECT_TRUE(store.headings().empty());
}
