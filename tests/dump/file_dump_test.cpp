// The dump read from its file through the index: every line, tile and record equals the
// whole run's, at every stretch boundary, with the cache cold and warm; members of a
// package through the member cache; a source changed after its run.
#include "dump/file_dump.h"
#include "dump/find.h"
#include "dump/text.h"

#include "core/package_bytes.h"
#include "facet/package_run.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "support/files.h"
#include "support/land_facet.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using facet::DumpLine;

// A facet file of random records: land tiles, static and delimiter groups of any size, in
// runs, so that the index has many stretches and every kind of record crosses their edges.
std::vector<std::uint8_t> randomFacet(std::mt19937& rng, std::size_t records)
{
    std::vector<std::uint8_t> b;
    const auto u8 = [&](unsigned v) { b.push_back(static_cast<std::uint8_t>(v)); };
    const auto u16 = [&](unsigned v) {
        u8(v & 0xFF);
        u8(v >> 8);
    };
    const auto any = [&](unsigned n) { return static_cast<unsigned>(rng() % n); };
    u8(any(6));
    u8(any(256));
    u8(any(256));
    const auto landBody = [&] {
        u8(any(256));
        u16(any(4) == 0 ? any(65536) : 3 + any(5));
        u8(any(3));
        u8(any(256));
        u8(0xEE);
    };
    landBody();
    for (std::size_t r = 0; r < records; ++r) {
        const unsigned kind = any(10);
        if (kind < 6) {
            u8(0);
            u8(0);
            landBody();
        } else if (kind < 8) {
            const unsigned n = any(5) == 0 ? 1 + any(255) : 1 + any(4);
            u8(0);
            u8(n);
            for (unsigned e = 0; e < n; ++e) {
                if (e != 0) {
                    u8(0xEE);
                    u8(0xEE);
                }
                u16(any(65536));
                u8(0xEE);
                u8(0xEE);
                u8(any(256));
                u16(any(65536));
            }
        } else {
            const unsigned n = any(5) == 0 ? 1 + any(255) : 1 + any(4);
            for (unsigned e = 0; e < n; ++e) {
                u8(e == 0 ? n : 0xEE);
                u8(any(256));
                u8(any(256));
                u16(any(65536));
                u8(0xEE);
            }
        }
    }
    u8(0x5A);
    u8(0xA5);
    return b;
}

// Every line of a whole run, and its land tiles with their lines.
struct WholeRun {
    std::vector<DumpLine> lines;
    struct Tile {
        std::uint64_t line;
        facet::BlockPosition block;
        facet::LandTile tile;
        friend bool operator==(const Tile& a, const Tile& b)
        {
            return a.line == b.line && a.block == b.block && a.tile.z == b.tile.z &&
                   a.tile.krGraphic == b.tile.krGraphic && a.tile.uoGraphic == b.tile.uoGraphic;
        }
    };
    std::vector<Tile> tiles;

    template <class Record>
    void record(const Record& r)
    {
        if constexpr (std::is_same_v<Record, facet::LandTileRecord>) {
            if (r.complete)
                tiles.push_back({lines.size(), r.block, r.tile});
        }
        facet::recordLines(r, 0, [&](const DumpLine& l) {
            lines.push_back(l);
            return false;
        });
    }
};

WholeRun wholeRun(std::span<const std::uint8_t> bytes)
{
    WholeRun run;
    facet::MemorySource source(bytes);
    (void)facet::readFacet(source, "whole", run);
    return run;
}

std::vector<WholeRun::Tile> tilesOf(const dump::FileDump& dump, std::uint64_t first, std::uint64_t end)
{
    std::vector<WholeRun::Tile> tiles;
    dump.landTiles(first, end, [&](std::uint64_t line, facet::BlockPosition block, const facet::LandTile& tile) {
        tiles.push_back({line, block, tile});
    });
    return tiles;
}

// Checks every way of reading the dump against the whole run.
void expectSameAsWholeRun(const dump::FileDump& dump, const WholeRun& run, std::mt19937& rng)
{
    ASSERT_EQ(dump.size(), run.lines.size());
    // Cold: lines in random order, far more stretches than the cache holds.
    for (int i = 0; i < 2000 && !run.lines.empty(); ++i) {
        const std::uint64_t n = rng() % run.lines.size();
        ASSERT_EQ(dump.at(n), run.lines[n]) << "line " << n;
    }
    // Warm, and across every stretch's edge: each line in order.
    for (std::uint64_t n = 0; n < run.lines.size(); ++n)
        ASSERT_EQ(dump.at(n), run.lines[n]) << "line " << n;
    // Scans of ranges that start and end anywhere.
    for (int i = 0; i < 20 && !run.lines.empty(); ++i) {
        std::uint64_t first = rng() % run.lines.size();
        std::uint64_t end = first + rng() % (run.lines.size() - first + 1);
        std::uint64_t expected = first;
        bool same = true;
        const std::uint64_t stopped = dump.scan(first, end, [&](std::uint64_t n, const DumpLine& l) {
            same = same && n == expected && l == run.lines[n];
            ++expected;
            return false;
        });
        EXPECT_TRUE(same);
        EXPECT_EQ(stopped, end);
        EXPECT_EQ(expected, end);
        EXPECT_EQ(tilesOf(dump, first, end), [&] {
            std::vector<WholeRun::Tile> in;
            for (const WholeRun::Tile& t : run.tiles)
                if (t.line >= first && t.line < end)
                    in.push_back(t);
            return in;
        }());
    }
    EXPECT_EQ(tilesOf(dump, 0, dump.size()), run.tiles);
    // The index tells how many land tiles there are and how far their places reach.
    const dump::FileDump::TileExtent extent = dump.tileExtent(0, dump.size());
    EXPECT_EQ(extent.tiles, run.tiles.size());
    for (const WholeRun::Tile& t : run.tiles) {
        EXPECT_LE(t.block.x, extent.maxX);
        EXPECT_LE(t.block.y, extent.maxY);
    }
    if (!run.tiles.empty()) {
        EXPECT_EQ(extent.maxX, run.tiles.back().block.x);
        EXPECT_EQ(extent.maxY, run.tiles.size() > 64 ? 63 : run.tiles.back().block.y);
    }
    // The text as saved: each line's text and LF.
    std::string expected;
    for (const DumpLine& l : run.lines)
        expected += facet::formatLine(l) + '\n';
    std::string saved;
    dump::writeText(dump, [&](std::string_view piece) { saved += piece; }, {}, 4096);
    EXPECT_EQ(saved, expected);
}

TEST(FileDump, RandomMixesReadThroughTheIndexEqualTheWholeRun)
{
    for (unsigned seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE(seed);
        std::mt19937 rng(seed);
        const std::vector<std::uint8_t> bytes = randomFacet(rng, seed % 2 ? 40000 : 300);
        dump::FileDump dump;
        dump.openMemory(bytes);
        const facet::RunOutcome outcome = dump::indexSource(dump, "random");
        EXPECT_TRUE(outcome.completed());
        expectSameAsWholeRun(dump, wholeRun(bytes), rng);
    }
}

TEST(FileDump, CutFilesKeepTheLinesReadBeforeTheEnd)
{
    std::mt19937 rng(7);
    const std::vector<std::uint8_t> whole = randomFacet(rng, 30000);
    // Cut inside the header, inside records, at a pair, near stretch edges.
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{3}, std::size_t{9},
                                   std::size_t{32768}, std::size_t{32768 + 7}, whole.size() / 2 + 1, whole.size() - 1,
                                   whole.size() - 2, whole.size() - 3}) {
        SCOPED_TRACE(size);
        const std::span<const std::uint8_t> bytes(whole.data(), size);
        dump::FileDump dump;
        dump.openMemory(bytes);
        (void)dump::indexSource(dump, "cut");
        expectSameAsWholeRun(dump, wholeRun(bytes), rng);
    }
}

TEST(FileDump, FindsTheWholeRunsMatches)
{
    std::mt19937 rng(11);
    const std::vector<std::uint8_t> bytes = randomFacet(rng, 20000);
    const WholeRun run = wholeRun(bytes);
    dump::FileDump dump;
    dump.openMemory(bytes);
    (void)dump::indexSource(dump, "find");
    // Queries that any record may match, that only some kinds of record can (the others are
    // passed over without their lines), and that none can.
    const struct {
        const char* text;
        bool wholeLine;
    } queries[] = {{"= 17", false}, {"Z = 17", true}, {"UOGraphic = 3", true}, {"delimiter", false},
                   {"Graphics = 7", false}, {"no such text", false}};
    for (const auto& [text, wholeLine] : queries) {
        SCOPED_TRACE(text);
        dump::LineMatcher matcher(dump::FindQuery{text, false, wholeLine});
        std::vector<std::uint64_t> expected;
        for (std::uint64_t n = 0; n < run.lines.size(); ++n)
            if (matcher.textMatches(run.lines[n]))
                expected.push_back(n);
        std::vector<std::uint64_t> found;
        for (std::uint64_t from = 0; const auto n = dump::findInRange(dump, matcher, from, dump.size(), false);)
            found.push_back(*n), from = *n + 1;
        EXPECT_EQ(found, expected);
        const auto last = dump::findInRange(dump, matcher, 0, dump.size(), true);
        EXPECT_EQ(last.has_value(), !expected.empty());
        if (last) {
            EXPECT_EQ(*last, expected.back());
        }
        // In steps, as the find bar goes: the same first match.
        const dump::FindStep step = dump::findForward(dump, matcher, 0, dump.size(), [] { return false; });
        EXPECT_EQ(step.found.has_value(), !expected.empty());
        if (step.found) {
            EXPECT_EQ(*step.found, expected.front());
        }
    }
}

// Members stored and zlib-compressed, one of several MB read through its access points in
// spans, and damaged ones: a stream damaged half way, longer and shorter than its size,
// and one declaring 4 GB with a short stream. Each keeps the lines its run read, and no
// notice says the package changed.
TEST(FileDump, PackageMembersStoredZlibAndDamagedThroughTheMemberCache)
{
    test_support::TempDir dir;
    std::mt19937 rng(5);
    std::vector<std::vector<std::uint8_t>> data;
    for (std::size_t i = 0; i < 8; ++i)
        data.push_back(i == 1 ? test_support::landFacet(rng, 420000) : randomFacet(rng, 3000 + 9000 * (i % 2)));
    using testing_facet::MemberSpec;
    testing_facet::BuiltPackage built = testing_facet::buildPackage(
        {{MemberSpec{data[0], false}, MemberSpec{data[1], true}, MemberSpec{data[2], true}, MemberSpec{data[3], false},
          MemberSpec{data[4], true}, MemberSpec{data[5], true}, MemberSpec{data[6], true}, MemberSpec{data[7], true}}},
        8);
    ASSERT_GT(data[1].size(), 3 * dump::FileDump::memberSpanBytes);
    // A zlib member's stream damaged half way; one longer than its size, one shorter, one
    // that declares 4 GB.
    for (std::size_t k = 0; k < 64; ++k)
        built.bytes[static_cast<std::size_t>(built.data[0][4]) + 200 + k] ^= 0x55;
    using testing_facet::entry_field::size;
    built.setU32(built.entries[0][5] + size, static_cast<std::uint32_t>(data[5].size() - 5000));
    built.setU32(built.entries[0][6] + size, static_cast<std::uint32_t>(data[6].size() + 5000));
    built.setU32(built.entries[0][7] + size, 0xFFFFFFFF);
    const std::string path = (dir / "Facet0.uop").string();
    test_support::writeFile(path, built.bytes);

    const facet::Package package = facet::readPackage(path);
    dump::FileDump dump;
    dump.openPackage(package);
    WholeRun expected;
    facet::MembersRun run(package, {}, [&](std::size_t i) { return dump.accessPoints(i); });
    for (std::size_t i = 0; i < package.members().size(); ++i) {
        const std::string name = facet::memberPath(path, package.members()[i].name);
        dump.beginPart(i, name);
        expected.lines.push_back({facet::LineForm::Heading, static_cast<std::int64_t>(i), 0});
        dump::IndexView view{dump};
        (void)run.read(i, view);
        // The member as its own run reads it.
        WholeRun member;
        (void)facet::readMember(package, package.members()[i], name, member);
        for (WholeRun::Tile t : member.tiles) {
            t.line += expected.lines.size();
            expected.tiles.push_back(t);
        }
        expected.lines.insert(expected.lines.end(), member.lines.begin(), member.lines.end());
    }
    dump.runEnded();
    ASSERT_EQ(dump.headings().size(), 8u);
    // The large member's inflate ahead kept its access points for the dump.
    EXPECT_GE(dump.accessPoints(1)->size(), 2u);
    EXPECT_EQ(dump.text(dump.headings()[1].line), facet::headingLine(facet::memberPath(path, package.members()[1].name)));
    EXPECT_TRUE(dump.notice().empty());
    // Members visited in turns, so that each zlib member is inflated again and again.
    std::mt19937 order(9);
    for (int i = 0; i < 3000; ++i) {
        const std::uint64_t n = order() % expected.lines.size();
        ASSERT_EQ(dump.at(n), expected.lines[n]) << "line " << n;
    }
    for (std::uint64_t n = 0; n < expected.lines.size(); ++n)
        ASSERT_EQ(dump.at(n), expected.lines[n]) << "line " << n;
    EXPECT_EQ(tilesOf(dump, 0, dump.size()), expected.tiles);
    // A scan across the members' headings, and the text as saved.
    std::uint64_t next = 0;
    dump.scan(0, dump.size(), [&](std::uint64_t n, const DumpLine& l) {
        EXPECT_TRUE(n == next++ && l == expected.lines[n]) << "line " << n;
        return false;
    });
    EXPECT_EQ(next, expected.lines.size());
    std::string saved;
    dump::writeText(dump, [&](std::string_view piece) { saved += piece; });
    std::string text;
    for (const DumpLine& l : expected.lines)
        text += dump.text(l) + '\n';
    const auto differ = std::mismatch(saved.begin(), saved.end(), text.begin(), text.end());
    EXPECT_TRUE(differ.first == saved.end() && differ.second == text.end())
        << "saved " << saved.size() << " bytes, differing at " << (differ.first - saved.begin()) << ": "
        << std::string(differ.first, differ.first + std::min<std::ptrdiff_t>(200, saved.end() - differ.first)) << "\nnot "
        << std::string(differ.second, differ.second + std::min<std::ptrdiff_t>(200, text.end() - differ.second));
    EXPECT_LE(dump.memoryBytes(), dump::FileDump::memberCacheBytes + (std::size_t{8} << 20));
    EXPECT_TRUE(dump.notice().empty());
}

// A file changed after its run is never read as the run's: rewritten in place or cut, the
// dump shows the notice; replaced by a rename or deleted, the open handle still reads the
// run's bytes (on Windows too: the file is shared for deleting).
TEST(FileDump, SourceChangedAfterTheRun)
{
    enum class Change { RewrittenSameSize, Truncated, ReplacedByRename, Deleted };
    for (const Change change : {Change::RewrittenSameSize, Change::Truncated, Change::ReplacedByRename, Change::Deleted}) {
        SCOPED_TRACE(static_cast<int>(change));
        test_support::TempDir dir;
        std::mt19937 rng(3);
        const std::vector<std::uint8_t> bytes = randomFacet(rng, 20000);
        const std::string path = (dir / "changing.dat").string();
        test_support::writeFile(path, bytes);
        const WholeRun run = wholeRun(bytes);

        dump::FileDump dump;
        dump.openFile(path);
        ASSERT_TRUE(dump::indexSource(dump, path).completed());
        ASSERT_EQ(dump.at(1), run.lines[1]);  // one stretch cached: the rest is read after the change
        // A reader copy made before the change, as a save makes one, sees what the dump sees.
        const std::unique_ptr<dump::FileDump> reader = dump.readerCopy();

        std::vector<std::uint8_t> other = randomFacet(rng, 20000);
        other.resize(bytes.size(), 0);
        switch (change) {
        case Change::RewrittenSameSize: {
            test_support::writeFile(path, other);  // truncated and written: the same file
            // A rewrite within the file system's clock tick may keep the time: moved on.
            std::filesystem::last_write_time(path, std::filesystem::last_write_time(path) + std::chrono::seconds(2));
            break;
        }
        case Change::Truncated: std::filesystem::resize_file(path, bytes.size() / 3); break;
        case Change::ReplacedByRename: {
            // Windows may refuse to replace a file that is open, even shared for deleting:
            // the run's file then stays.
            test_support::writeFile(path + ".new", other);
            std::error_code ec;
            std::filesystem::rename(path + ".new", path, ec);
            break;
        }
        case Change::Deleted: {
            std::error_code ec;
            std::filesystem::remove(path, ec);
            break;
        }
        }
        const bool kept = change == Change::ReplacedByRename || change == Change::Deleted;
        const std::uint64_t last = run.lines.size() - 1;
        if (kept) {
            // The copy writes its text on a thread of its own while the dump reads lines.
            std::string saved;
            std::thread save([&] { dump::writeText(*reader, [&](std::string_view piece) { saved += piece; }, {}, 4096); });
            for (std::uint64_t n = 0; n < run.lines.size(); n += 97)
                ASSERT_EQ(dump.at(n), run.lines[n]);
            save.join();
            std::string text;
            for (const DumpLine& l : run.lines)
                text += dump.text(l) + '\n';
            EXPECT_TRUE(saved == text);
            EXPECT_EQ(dump.at(last), run.lines[last]);
            EXPECT_EQ(dump.size(), run.lines.size());
            EXPECT_TRUE(dump.notice().empty());
        } else {
            EXPECT_NE(dump.at(last), run.lines[last]);
            EXPECT_EQ(dump.size(), 1u);
            EXPECT_EQ(dump.text(0), path + " has changed since it was read: press Start to read it again");
            EXPECT_EQ(dump.notice(), dump.text(0));
            EXPECT_TRUE(tilesOf(dump, 0, dump.size()).empty());
            EXPECT_THROW(dump::writeText(dump, [](std::string_view) {}), dump::SourceChanged);
            EXPECT_THROW(dump::writeText(*reader, [](std::string_view) {}), dump::SourceChanged);
        }
    }
}

}  // namespace

// The dump's cache keeps the values used last: a value found is kept over older ones, and a
// full cache hands back its oldest value (its memory) to be filled for a new key.
TEST(LruCache, KeepsTheLatestAndRecyclesTheOldest)
{
    dump::LruCache<int, std::vector<int>> cache(2);
    cache.put(1, {10});
    cache.put(2, {20});
    ASSERT_NE(cache.find(1), nullptr);  // 2 is now the oldest
    std::vector<int> reused = cache.recycled();
    EXPECT_EQ(reused, std::vector<int>{20});
    EXPECT_EQ(cache.find(2), nullptr);
    reused.assign({30});
    cache.put(3, std::move(reused));
    cache.put(4, {40});  // full: 1 goes
    EXPECT_EQ(cache.find(1), nullptr);
    ASSERT_NE(cache.find(3), nullptr);
    EXPECT_EQ(*cache.find(3), std::vector<int>{30});
    EXPECT_EQ(*cache.find(4), std::vector<int>{40});
    EXPECT_EQ(cache.size(), 2u);
    cache.clear();
    EXPECT_EQ(cache.find(4), nullptr);
    EXPECT_EQ(cache.recycled(), std::vector<int>{});
}
