// Decoding of facet files: byte orders, signed Z, the pair rule, the delimiter's step back,
// whole dumps of small files, and what a run keeps when the file ends early.
#include "facet_bytes.h"
#include "recording_view.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string_view>
#include <tuple>
#include <vector>

namespace {

using namespace testing_facet;
using Lines = std::vector<std::string>;

// The dump lines of other constants in this file are built from this string while the program
// starts, so it must stay above allKindsDump: within one source file such constants are
// initialised from top to bottom.
const std::string sep = "---------------------";

// Gives the five lines of a header. The block number takes the first type as its low byte and the
// second as its high byte: types 52 and 18 give 52 + 256 * 18 = 4660.
Lines headerLines(int facet, int t1, int t2)
{
    return {"Facet = " + std::to_string(facet), "First type = " + std::to_string(t1),
            "Second type = " + std::to_string(t2), "Block = " + std::to_string(t1 + 256 * t2), sep};
}

// Gives the six lines of one land tile, its closing separator included. With the five of the
// header this makes 11, the count by which several tests skip to the record after the first tile.
Lines landLines(int x, int y, int z, int kr, int uo)
{
    return {"Block X = " + std::to_string(x) + ", Y = " + std::to_string(y), "LandTile", "Z = " + std::to_string(z),
            "KRGraphic = " + std::to_string(kr), "UOGraphic = " + std::to_string(uo), sep};
}

// Takes its left side by value, so a chain of sums keeps appending to its own copy and leaves
// named operands unchanged.
Lines operator+(Lines a, const Lines& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// A second reader, written plainly from the layout with a bounds check on every read, to
// tell which lines a run must have written before the file ran out.
struct Reference {
    // Holds what was written up to the end or up to the read that failed; a short file never
    // empties it.
    Lines lines;
    // Becomes true only when the input ends exactly behind the header or a pair.
    bool completed = false;
};

// Walks the bytes with one position and writes each line as soon as its bytes are known to be
// there. The order of reads and lines is therefore part of the expected result: moving a line
// across a read changes what a cut-off file is expected to show.
Reference referenceDump(const std::vector<std::uint8_t>& b)
{
    // Thrown to leave the nested loops at once from inside a lambda; the lines gathered so far
    // stay in the result.
    struct Short {};
    Reference r;
    std::size_t pos = 0;
    // Claims n bytes and returns where they start. The check comes before the position moves, so a
    // short read claims nothing, and a position already past the end fails here too.
    auto take = [&](std::size_t n) {
        if (pos + n > b.size())
            throw Short{};
        const std::size_t at = pos;
        pos += n;
        return at;
    };
    auto out = [&](const std::string& s) { r.lines.push_back(s); };
    auto num = [](long v) { return std::to_string(v); };
    // The two-byte readers and the signed one do no check of their own: the offset must lie inside
    // a range that take has already granted.
    auto le = [&](std::size_t at) { return long{b[at]} + 256L * b[at + 1]; };
    auto be = [&](std::size_t at) { return 256L * b[at] + long{b[at + 1]}; };
    // Reads a byte as two's complement: 127 stays 127, 128 becomes -128 and 255 becomes -1.
    auto sz = [&](std::size_t at) { return b[at] >= 128 ? long{b[at]} - 256 : long{b[at]}; };
    try {
        std::size_t at = take(1);
        out("Facet = " + num(b[at]));
        // Both types are claimed in one read, so a file of 2 bytes shows the facet line and
        // neither type.
        at = take(2);
        out("First type = " + num(b[at]));
        out("Second type = " + num(b[at + 1]));
        out("Block = " + num(le(at)));
        out(sep);
        // Starting from a pair of zeros makes the first record a land tile, whatever types the
        // header holds.
        int t1 = 0, t2 = 0;
        long land = 0;
        // Tested only behind the header or a complete pair, so this is the one place where running
        // out of bytes is a proper end. The last pair may announce anything, as nothing is read
        // for it.
        while (pos < b.size()) {
            // The first type must be tested before the second: in a delimiter group the second
            // byte of the pair is a direction, not a count, and may well be nonzero.
            if (t1 != 0) {
                out("Delimiter");
                out("Type1 = " + num(t1));
                out("");
                // The pair's second byte is also the first entry's direction, so it is read again
                // as part of that entry. With the pair at 27 and 28 the position goes from 29 back
                // to 28, and the entry takes 28 to 31.
                pos -= 1;
                for (int i = 1; i <= t1; ++i) {
                    at = take(4);
                    out("Relative direction = " + num(b[at]));
                    out("Z = " + num(sz(at + 1)));
                    out("Graphics = " + num(le(at + 2)));
                    // One byte is passed over behind each entry and a second one only between
                    // entries. Neither is checked, so a file that ends in them still gets the
                    // empty line and fails at the next take.
                    pos += 1;
                    if (i < t1) {
                        out("");
                        pos += 1;
                    }
                }
            } else if (t2 != 0) {
                out("StaticTile");
                out("Type2 = " + num(t2));
                out("");
                for (int i = 1; i <= t2; ++i) {
                    // An entry is 7 bytes: graphic at 0 and 1, Z at 4, colour at 5 and 6. Bytes 2
                    // and 3 are claimed but not shown.
                    at = take(7);
                    out("Graphics = " + num(le(at)));
                    out("Z = " + num(sz(at + 4)));
                    out("Color = " + num(le(at + 5)));
                    if (i < t2) {
                        // The two bytes between entries are absent behind the last one, where the
                        // next pair follows directly.
                        pos += 2;
                        out("");
                    }
                }
            } else {
                // Position and title are written before the body is claimed, so a tile whose body
                // is cut off still shows these two lines. 64 tiles share one X: tile 64, counted
                // from 0, is X = 1, Y = 0.
                out("Block X = " + num(land / 64) + ", Y = " + num(land % 64));
                out("LandTile");
                ++land;
                at = take(6);
                out("Z = " + num(sz(at)));
                out("KRGraphic = " + num(le(at + 1)));
                // This graphic has its high byte first, unlike the one before it. The sixth byte
                // of the body is claimed but not shown.
                out("UOGraphic = " + num(be(at + 3)));
            }
            // The separator comes before the pair is read, so a file ending right behind a record
            // shows that record whole and still counts as cut off.
            out(sep);
            at = take(2);
            t1 = b[at];
            t2 = b[at + 1];
        }
        r.completed = true;
    } catch (Short) {
    }
    return r;
}

// Every kind of record, groups of one and of more entries, and every kind of record
// after every other.
std::vector<std::uint8_t> allKinds()
{
    // The offsets beside the calls count the pair in front of each record as part of it. The
    // truncation test names lengths taken from this layout, so a change here must be carried over
    // there.
    return FacetBytes{}
        .header(1, 0x34, 0x12)
        .landBody(-1, 0x0102, 0x0102)                           // 3..8
        .statics({{0x1234, -128, 3000}, {7, 127, 0}})           // 9..26
        .delimiters({{7, -5, 0x4000}, {0, 3, 1}})               // 27..38
        .land(20, 3, 168)                                       // 39..46
        .delimiters({{2, 0, 500}})                              // 47..52
        .statics({{99, 0, 1}})                                  // 53..61
        .land(0, 258, 513)                                      // 62..69
        .end()                                                  // 70..71
        .bytes;
}

// Written out by hand from the values above, with hexadecimal ones in decimal: 0x1234 is 4660 and
// 0x4000 is 16384.
const Lines allKindsDump = headerLines(1, 52, 18) + landLines(0, 0, -1, 258, 258) +
    Lines{"StaticTile", "Type2 = 2", "", "Graphics = 4660", "Z = -128", "Color = 3000", "", "Graphics = 7",
          "Z = 127", "Color = 0", sep} +
    Lines{"Delimiter", "Type1 = 2", "", "Relative direction = 7", "Z = -5", "Graphics = 16384", "",
          "Relative direction = 0", "Z = 3", "Graphics = 1", sep} +
    landLines(0, 1, 20, 3, 168) +
    Lines{"Delimiter", "Type1 = 1", "", "Relative direction = 2", "Z = 0", "Graphics = 500", sep} +
    Lines{"StaticTile", "Type2 = 1", "", "Graphics = 99", "Z = 0", "Color = 1", sep} +
    landLines(0, 2, 0, 258, 513);

TEST(Layout, FullDumpOfEveryKindOfRecord)
{
    const auto bytes = allKinds();
    // The offsets expected below hold only for this exact layout, so a builder that wrote a
    // different length stops the test here.
    ASSERT_EQ(bytes.size(), 72u);
    ASSERT_EQ(referenceDump(bytes).lines, allKindsDump);  // the reference agrees with the hand-written dump
    const RunResult r = runBytes(bytes);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.lines(), allKindsDump);
    // Totals count entries, not groups: the three static entries come from two groups, and so do
    // the three delimiters.
    EXPECT_EQ(r.totals.landTiles, 3u);
    EXPECT_EQ(r.totals.staticTiles, 3u);
    EXPECT_EQ(r.totals.delimiters, 3u);

    // The records carry the same facts as the dump, and where each land tile's body and each
    // entry starts.
    using Land = std::tuple<std::int64_t, std::int64_t, std::uint64_t, int, int, int>;
    std::vector<Land> land;
    for (const facet::LandTileRecord& t : r.view.landRecords)
        land.emplace_back(t.block.x, t.block.y, t.offset, t.tile.z, t.tile.krGraphic, t.tile.uoGraphic);
    // The offset is that of the body, behind the pair: the second tile's pair is at 39 and 40, its
    // body at 41. The extra parentheses keep the commas within the braces from splitting the
    // macro's arguments.
    EXPECT_EQ(land, (std::vector<Land>{{0, 0, 3, -1, 258, 258}, {0, 1, 41, 20, 3, 168}, {0, 2, 64, 0, 258, 513}}));
    using Entry = std::tuple<int, int, int>;
    std::vector<Entry> statics;
    for (const facet::StaticEntry& e : r.view.staticEntries)
        statics.emplace_back(e.graphic, e.z, e.color);
    EXPECT_EQ(statics, (std::vector<Entry>{{0x1234, -128, 3000}, {7, 127, 0}, {99, 0, 1}}));
    std::vector<Entry> delimiters;
    for (const facet::DelimiterEntry& e : r.view.delimiterEntries)
        delimiters.emplace_back(e.direction, e.z, e.graphic);
    EXPECT_EQ(delimiters, (std::vector<Entry>{{7, -5, 0x4000}, {0, 3, 1}, {2, 0, 500}}));
    // Equal sizes are asserted first because the loops below use one index for both the offsets
    // and the entries.
    ASSERT_EQ(r.view.staticOffsets.size(), statics.size());
    ASSERT_EQ(r.view.delimiterOffsets.size(), delimiters.size());
    // Decoding the file again at each recorded offset must give the graphic that was reported,
    // which ties the offsets to the entries in order.
    for (std::size_t i = 0; i < statics.size(); ++i)
        EXPECT_EQ(facet::StaticEntry::decode(bytes.data() + r.view.staticOffsets[i]).graphic, std::get<0>(statics[i]));
    for (std::size_t i = 0; i < delimiters.size(); ++i)
        EXPECT_EQ(facet::DelimiterEntry::decode(bytes.data() + r.view.delimiterOffsets[i]).graphic,
                  std::get<2>(delimiters[i]));
}

// Every length from 0 to the whole file, through streams whose blocks end anywhere: the
// run ends with code 100 and exactly the lines written before the read that came up short,
// except where the file ends right behind a pair, which is a complete, shorter file.
TEST(Layout, TruncationAtEveryLengthKeepsTheLinesBeforeTheFailingRead)
{
    const auto full = allKinds();
    // The ends of the header and of every pair: the lengths at which a file is whole.
    const std::set<std::size_t> whole{3, 11, 29, 41, 49, 55, 64, 72};
    // Blocks of 16 and 17 bytes are shorter than the 72-byte file and end at different places, at
    // 16, 32, 48 and at 17, 34, 51, so block ends fall at different points within the records.
    for (const std::size_t blockSize : {std::size_t{16}, std::size_t{17}, facet::ByteStream::defaultBlockSize}) {
        for (std::size_t len = 0; len <= full.size(); ++len) {
            SCOPED_TRACE("length " + std::to_string(len) + ", block " + std::to_string(blockSize));
            const std::vector<std::uint8_t> prefix(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(len));
            const Reference expected = referenceDump(prefix);
            const RunResult r = runBytes(prefix, blockSize);
            // The list of whole lengths was made by hand, so this checks the reference itself
            // before its verdict decides which error to expect.
            EXPECT_EQ(expected.completed, whole.count(len) == 1);
            EXPECT_EQ(r.lines(), expected.lines);
            // The totals, also of a failed run, count what was read: the values shown.
            const auto shown = [&](std::string_view form) {
                // Each form starts exactly one line per entry or tile read. The land form is a
                // line written after the body is claimed, so a tile with only its position shown
                // is not counted.
                return static_cast<std::uint64_t>(std::count_if(expected.lines.begin(), expected.lines.end(),
                                                                [&](const std::string& l) { return l.starts_with(form); }));
            };
            EXPECT_EQ(r.totals, (facet::RunTotals{shown("Relative direction = "), shown("UOGraphic = "), shown("Color = ")}));
            if (expected.completed) {
                EXPECT_FALSE(r.error);
            } else {
                EXPECT_EQ(r.error, 100);
            }
        }
    }
}

TEST(Layout, EndsInsidePassedOverBytesFailAtTheNextReadAfterTheEmptyLine)
{
    const auto full = allKinds();
    // 34 bytes: the first delimiter entry and both bytes after it are there (28..33), so
    // the empty line between the entries is written before the second entry's read fails.
    const RunResult r = runBytes(std::vector<std::uint8_t>(full.begin(), full.begin() + 34));
    EXPECT_EQ(r.error, 100);
    ASSERT_FALSE(r.lines().empty());
    EXPECT_EQ(r.lines().back(), "");
    EXPECT_EQ(r.lines()[r.lines().size() - 2], "Graphics = 16384");
}

// The header takes bytes 0 to 2, the land body 3 to 8, the static entries 11 to 17 and 20 to 26,
// and the delimiter 28 to 31. Byte 32 is passed over and the last pair is at 33 and 34.
TEST(Layout, WorkedLayoutOfLandStaticAndDelimiter)
{
    // The same layout with offsets checked: land tile, static group of 2, delimiter group of 1.
    const auto bytes = FacetBytes{}
                           .header(0, 5, 0)
                           .landBody(0, 3, 168)
                           .statics({{100, 10, 200}, {101, -10, 201}})
                           .delimiters({{6, 12, 300}})
                           .end()
                           .bytes;
    ASSERT_EQ(bytes.size(), 35u);
    EXPECT_EQ(bytes[9], 0);  // pair (0, 2) at 9..10
    EXPECT_EQ(bytes[10], 2);
    EXPECT_EQ(bytes[27], 1);  // pair (1, x) at 27..28, x the first direction
    EXPECT_EQ(bytes[28], 6);

    const RunResult r = runBytes(bytes);
    ASSERT_FALSE(r.error);
    const Lines expected = headerLines(0, 5, 0) + landLines(0, 0, 0, 3, 168) +
        Lines{"StaticTile", "Type2 = 2", "", "Graphics = 100", "Z = 10", "Color = 200", "",
              "Graphics = 101", "Z = -10", "Color = 201", sep} +
        Lines{"Delimiter", "Type1 = 1", "", "Relative direction = 6", "Z = 12", "Graphics = 300", sep};
    EXPECT_EQ(r.lines(), expected);
    // A group of one delimiter has no empty line between "Graphics = " and the separator.
    EXPECT_EQ(r.view.values(RecordingView::Op::ProgressPosition), (std::vector<std::uint64_t>{9, 27, 33}));
    // The maximum is reported once and equals the file's length. The positions checked above, 9,
    // 27 and 33, are the offsets just behind each record, where the next pair begins.
    EXPECT_EQ(r.view.values(RecordingView::Op::ProgressMax), (std::vector<std::uint64_t>{35}));
}

TEST(Layout, ElevenLineExample)
{
    // The smallest file with a record: 3 bytes of header, 6 of body and the closing pair.
    const auto bytes = FacetBytes{}.header(0, 5, 0).landBody(0, 3, 168).end().bytes;
    const RunResult r = runBytes(bytes);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.lines(), (Lines{"Facet = 0", "First type = 5", "Second type = 0", "Block = 5", sep,
                                "Block X = 0, Y = 0", "LandTile", "Z = 0", "KRGraphic = 3", "UOGraphic = 168", sep}));
}

TEST(Layout, ByteOrdersAndSignedZ)
{
    struct Case {
        std::vector<std::uint8_t> body;  // the first land tile's 6 bytes
        int z, kr, uo;
    };
    // The first two rows differ in the order of bytes 3 and 4: 01 02 reads as 258 with the high
    // byte first, 02 01 as 513. The last row ends in 0x99, which must not reach any line.
    const Case cases[] = {
        {{0x00, 0x02, 0x01, 0x01, 0x02, 0x00}, 0, 258, 258},
        {{0x00, 0x02, 0x01, 0x02, 0x01, 0x00}, 0, 258, 513},
        {{0xFF, 0x00, 0x00, 0x00, 0x00, 0x00}, -1, 0, 0},
        {{0x80, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -128, 65535, 65535},
        {{0x7F, 0x34, 0x12, 0x12, 0x34, 0x99}, 127, 0x1234, 0x1234},
    };
    for (const Case& c : cases) {
        FacetBytes f;
        // The body is appended byte by byte rather than through landBody, so the expected byte
        // orders do not depend on how the builder writes numbers.
        f.header(0, 0, 0);
        for (const std::uint8_t b : c.body)
            f.u8(b);
        f.end();
        const RunResult r = runBytes(f.bytes);
        ASSERT_FALSE(r.error);
        ASSERT_EQ(r.lines().size(), 11u);
        EXPECT_EQ(Lines(r.lines().begin() + 7, r.lines().begin() + 10),
                  (Lines{"Z = " + std::to_string(c.z), "KRGraphic = " + std::to_string(c.kr),
                         "UOGraphic = " + std::to_string(c.uo)}));
        // The pair travels as the KR graphic (UOKR ID) and the UO graphic (2D client ID).
        EXPECT_EQ(r.view.texts(RecordingView::Op::Pair), Lines{std::to_string(c.uo) + " / " + std::to_string(c.kr)});
    }
    // Static and delimiter graphics and colours are little-endian, their Z signed.
    const auto bytes = FacetBytes{}
                           .header(0, 0, 0)
                           .landBody(0, 0, 0)
                           .statics({{0xFF01, -2, 0x8001}})
                           .delimiters({{0xFE, -3, 0x0201}})
                           .end()
                           .bytes;
    const Lines lines = runBytes(bytes).lines();
    EXPECT_EQ(Lines(lines.begin() + 14, lines.begin() + 17), (Lines{"Graphics = 65281", "Z = -2", "Color = 32769"}));
    EXPECT_EQ(Lines(lines.begin() + 21, lines.begin() + 24),
              (Lines{"Relative direction = 254", "Z = -3", "Graphics = 513"}));
}

TEST(Layout, HeaderTypesDoNotSelectTheFirstRecord)
{
    // Header type bytes (3, 7) would announce a delimiter group; the first record is a land tile anyway.
    const auto bytes = FacetBytes{}.header(9, 3, 7).landBody(1, 2, 3).end().bytes;
    const RunResult r = runBytes(bytes);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.lines(), headerLines(9, 3, 7) + landLines(0, 0, 1, 2, 3));
    // 3 + 256 * 7 = 1795: the header's types are still shown, they only have no say in what
    // follows.
    EXPECT_EQ(r.lines()[3], "Block = 1795");
}

TEST(Layout, PairRuleAndDelimiterStepBack)
{
    // One land tile (the header's lines and its own: 11), then the pair at bytes 9 and 10
    // and the record it announces.
    const auto afterLand = [] {
        // A new builder for each call, holding 9 bytes, so every case puts its pair at offsets 9
        // and 10.
        FacetBytes f;
        f.header(0, 0, 0).landBody(0, 0, 0);
        return f;
    };
    FacetBytes many = afterLand();
    // 255 is the largest count one byte can hold.
    many.pair(0, 255);
    Lines manyLines{"StaticTile", "Type2 = 255", ""};
    for (int i = 0; i < 255; ++i) {
        if (i > 0) {
            // Filler goes only between entries, as the layout has none behind the last. Its value
            // is nonzero, so reading it as data would change the graphics, which count up from 0.
            many.raw({0xEE, 0xEE});
            manyLines.push_back("");
        }
        many.u16le(static_cast<std::uint16_t>(i)).raw({0, 0}).s8(0).u16le(0);
        manyLines.insert(manyLines.end(), {"Graphics = " + std::to_string(i), "Z = 0", "Color = 0"});
    }
    manyLines.push_back(sep);

    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        std::pair<int, int> pair;
        Lines record;
        facet::RunTotals totals;
    };
    // In the case of pair (1, 1) the second 1 is the direction, so the raw bytes supply only Z =
    // 2, graphic 0x0010 = 16 and one passed-over byte. Taken as a static group, the same bytes
    // would give other lines.
    const Case cases[] = {
        {"three delimiters, the first direction 7", afterLand().delimiters({{7, 1, 1}, {8, 2, 2}, {9, 3, 3}}).end().bytes,
         {3, 7},
         {"Delimiter", "Type1 = 3", "", "Relative direction = 7", "Z = 1", "Graphics = 1", "", "Relative direction = 8",
          "Z = 2", "Graphics = 2", "", "Relative direction = 9", "Z = 3", "Graphics = 3", sep},
         {3, 1, 0}},
        {"two delimiters, the first direction 0: type2 = 0 does not make a land tile",
         afterLand().delimiters({{0, 4, 4}, {5, 5, 5}}).end().bytes,
         {2, 0},
         {"Delimiter", "Type1 = 2", "", "Relative direction = 0", "Z = 4", "Graphics = 4", "", "Relative direction = 5",
          "Z = 5", "Graphics = 5", sep},
         {2, 1, 0}},
        {"a static group of three", afterLand().statics({{1, 1, 1}, {2, 2, 2}, {3, 3, 3}}).end().bytes,
         {0, 3},
         {"StaticTile", "Type2 = 3", "", "Graphics = 1", "Z = 1", "Color = 1", "", "Graphics = 2", "Z = 2", "Color = 2", "",
          "Graphics = 3", "Z = 3", "Color = 3", sep},
         {0, 1, 3}},
        {"type1 wins: a delimiter group of one whose direction is 1",
         afterLand().pair(1, 1).raw({2, 0x10, 0x00, 0xEE}).end().bytes,
         {1, 1},
         {"Delimiter", "Type1 = 1", "", "Relative direction = 1", "Z = 2", "Graphics = 16", sep},
         {1, 1, 0}},
        {"a count of 255 read as it stands", many.end().bytes, {0, 255}, manyLines, {0, 1, 255}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Guards the two indexed bytes below; the pair is checked first to show that the input
        // really is the case its name describes.
        ASSERT_GT(c.bytes.size(), 10u);
        EXPECT_EQ((std::pair<int, int>{c.bytes[9], c.bytes[10]}), c.pair);
        const RunResult r = runBytes(c.bytes);
        ASSERT_FALSE(r.error);
        EXPECT_EQ(Lines(r.lines().begin() + 11, r.lines().end()), c.record);
        EXPECT_EQ(r.totals.delimiters, c.totals.delimiters);
        EXPECT_EQ(r.totals.landTiles, c.totals.landTiles);
        EXPECT_EQ(r.totals.staticTiles, c.totals.staticTiles);
    }
}

TEST(Layout, ShortFiles)
{
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        Lines lines;
        // Empty means that the run must complete.
        std::optional<int> error;
        std::int64_t landTiles;
    };
    // With 8 bytes the body lacks one of its six; with 9 and 10 the tile is complete but its pair
    // is missing or halved, which is still an error. In the 11-byte file the pair (9, 9) announces
    // delimiters, yet nothing follows it, so the run completes.
    const Case cases[] = {
        {"empty", {}, {}, 100, 0},
        {"1 byte", {4}, {"Facet = 4"}, 100, 0},
        {"2 bytes", {4, 1}, {"Facet = 4"}, 100, 0},
        {"3 bytes", {4, 1, 2}, headerLines(4, 1, 2), std::nullopt, 0},
        {"8 bytes", {4, 1, 2, 0, 3, 0, 0, 168}, headerLines(4, 1, 2) + Lines{"Block X = 0, Y = 0", "LandTile"}, 100, 0},
        {"9 bytes", {4, 1, 2, 0, 3, 0, 0, 168, 0}, headerLines(4, 1, 2) + landLines(0, 0, 0, 3, 168), 100, 0},
        {"10 bytes", {4, 1, 2, 0, 3, 0, 0, 168, 0, 9}, headerLines(4, 1, 2) + landLines(0, 0, 0, 3, 168), 100, 0},
        {"11 bytes", {4, 1, 2, 0, 3, 0, 0, 168, 0, 9, 9}, headerLines(4, 1, 2) + landLines(0, 0, 0, 3, 168),
         std::nullopt, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const RunResult r = runBytes(c.bytes);
        EXPECT_EQ(r.lines(), c.lines);
        EXPECT_EQ(r.error, c.error);
        // Totals are compared only for completed runs, so the tile count in a failing row has no
        // effect; the truncation test covers the totals of failed runs.
        if (!c.error) {
            EXPECT_EQ(r.totals.landTiles, c.landTiles);
            EXPECT_EQ(r.totals.staticTiles, 0);
            EXPECT_EQ(r.totals.delimiters, 0);
        }
    }
}

TEST(Layout, CountsBeyondTheFileFailWithReadBeyondEnd)
{
    // A static group announcing 5 entries with 2 present, a delimiter group announcing 4 with 1.
    auto bytes = FacetBytes{}.header(0, 0, 0).landBody(0, 0, 0).statics({{1, 1, 1}, {2, 2, 2}}).end().bytes;
    // Raises the pair's second byte from 2 to 5. The two real entries end at 27, two bytes are
    // passed over to 29, the file's length, and the third entry finds nothing.
    bytes[10] = 5;
    EXPECT_EQ(runBytes(bytes).error, 100);
    bytes = FacetBytes{}.header(0, 0, 0).landBody(0, 0, 0).delimiters({{1, 1, 1}}).end().bytes;
    // Raises the pair's first byte from 1 to 4. The second entry would start at 16 in a file of 17
    // bytes, so its four bytes are not there.
    bytes[9] = 4;
    EXPECT_EQ(runBytes(bytes).error, 100);
}

TEST(Layout, BlockNumberingAcrossTheSixtyFourthLandTile)
{
    FacetBytes f;
    f.header(0, 0, 0).landBody(0, 1, 1);
    // Starts at 1 because the first tile is already written, which makes 130 in all: two full runs
    // of 64 and two tiles more.
    for (int i = 1; i < 130; ++i)
        f.land(0, 1, static_cast<std::uint16_t>(i));
    f.end();
    const RunResult r = runBytes(f.bytes);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.totals.landTiles, 130);
    // Gathers the position lines alone; the header's line starts with "Block = " and so does not
    // match the longer prefix.
    Lines blocks;
    for (const std::string& line : r.lines())
        if (line.rfind("Block X", 0) == 0)
            blocks.push_back(line);
    ASSERT_EQ(blocks.size(), 130u);
    EXPECT_EQ(blocks[0], "Block X = 0, Y = 0");
    EXPECT_EQ(blocks[62], "Block X = 0, Y = 62");
    EXPECT_EQ(blocks[63], "Block X = 0, Y = 63");   // the 64th
    EXPECT_EQ(blocks[64], "Block X = 1, Y = 0");    // the 65th
    EXPECT_EQ(blocks[127], "Block X = 1, Y = 63");
    EXPECT_EQ(blocks[128], "Block X = 2, Y = 0");
    EXPECT_EQ(blocks[129], "Block X = 2, Y = 1");
}

TEST(Layout, OtherRecordsDoNotAdvanceTheBlockPosition)
{
    const auto bytes = FacetBytes{}
                           .header(0, 0, 0)
                           .landBody(0, 0, 0)
                           .statics({{1, 1, 1}})
                           .delimiters({{1, 1, 1}})
                           .land(0, 0, 0)
                           .end()
                           .bytes;
    const RunResult r = runBytes(bytes);
    ASSERT_FALSE(r.error);
    // The second tile must be Y = 1. If the static entry or the delimiter between the tiles moved
    // the position, it would be Y = 2 or more and this count would be 0.
    EXPECT_EQ(std::count(r.lines().begin(), r.lines().end(), "Block X = 0, Y = 1"), 1);
}

}  // namespace
