// The ID pair list: one row per 2D client ID with the first UOKR ID seen, numeric
// descending order, and a lookup that stays right through sorting and caption edits; the
// count of distinct pairs behind it.
#include "idpairs/pair_count.h"
#include "idpairs/pair_list.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <tuple>

namespace {

using idpairs::IdPair;
using idpairs::PairList;
using Rows = std::vector<IdPair>;

std::vector<std::string> captions(const PairList& list)
{
    std::vector<std::string> out;
    for (const IdPair& row : list.rows())
        out.push_back(row.twoDId);
    return out;
}

TEST(PairList, FirstUokrIdWinsAndRowsKeepFirstAppearanceOrder)
{
    PairList list;
    EXPECT_TRUE(list.add(std::uint16_t{168}, std::uint16_t{3}));
    EXPECT_TRUE(list.add(std::uint16_t{3}, std::uint16_t{1}));
    EXPECT_FALSE(list.add(std::uint16_t{168}, std::uint16_t{99}));  // the very first row keeps its ID too
    EXPECT_FALSE(list.add("3", "77"));                              // text and numbers meet in one index
    EXPECT_TRUE(list.add("0", "5"));
    EXPECT_FALSE(list.add(std::uint16_t{0}, std::uint16_t{6}));
    EXPECT_TRUE(list.add(std::uint16_t{65535}, std::uint16_t{65535}));
    EXPECT_EQ(list.rows(), (Rows{{"168", "3"}, {"3", "1"}, {"0", "5"}, {"65535", "65535"}}));
    EXPECT_EQ(list.find("168"), 0u);
    EXPECT_EQ(list.find("0"), 2u);
    EXPECT_EQ(list.find("65535"), 3u);
    // Whole-text comparison: other spellings of a number are other captions.
    EXPECT_EQ(list.find("0168"), PairList::npos);
    EXPECT_EQ(list.find("+3"), PairList::npos);
    EXPECT_EQ(list.find("16"), PairList::npos);
    EXPECT_EQ(list.find(""), PairList::npos);
}

TEST(PairList, SortsDescendingByNumericValue)
{
    struct Case {
        std::vector<std::string> in;
        std::vector<std::string> out;
    };
    const Case cases[] = {
        {{"9", "100", "10"}, {"100", "10", "9"}},
        {{"1", "2", "3", "65535", "0"}, {"65535", "3", "2", "1", "0"}},
        // Captions that are not numbers (only an edit makes them) follow all numbers, in text order.
        {{"abc", "7", "", "12x", "-3", "70", "Abc"}, {"70", "7", "-3", "", "12x", "Abc", "abc"}},
        // Beyond 32 bits a caption is not a number either.
        {{"4294967296", "5", "2147483647"}, {"2147483647", "5", "4294967296"}},
        {{}, {}},
    };
    for (const Case& c : cases) {
        PairList list;
        for (const std::string& caption : c.in)
            list.add(caption, "1");
        list.sort();
        EXPECT_EQ(captions(list), c.out);
        for (std::size_t i = 0; i < c.out.size(); ++i)
            EXPECT_EQ(list.find(c.out[i]), i) << c.out[i];
    }
}

TEST(PairList, CompareCaptionsRule)
{
    EXPECT_LT(idpairs::compareCaptions("100", "10"), 0);
    EXPECT_GT(idpairs::compareCaptions("9", "10"), 0);
    EXPECT_EQ(idpairs::compareCaptions("10", "10"), 0);
    EXPECT_EQ(idpairs::compareCaptions("+10", "10"), 0);
    EXPECT_LT(idpairs::compareCaptions("0", "x"), 0);
    EXPECT_GT(idpairs::compareCaptions("x", "-5"), 0);
    EXPECT_LT(idpairs::compareCaptions("a", "b"), 0);
    EXPECT_EQ(idpairs::captionValue("-2147483648"), std::numeric_limits<std::int32_t>::min());
    EXPECT_EQ(idpairs::captionValue("2147483648"), std::nullopt);
    // Captions that are not decimal numbers, even where a number starts or ends them.
    for (const char* text : {" 1", "1 ", "+-5", "-+5", "+", "-", "1e3", "0x10", "12a"})
        EXPECT_EQ(idpairs::captionValue(text), std::nullopt) << text;
    EXPECT_EQ(idpairs::captionValue("+5"), 5);
    EXPECT_EQ(idpairs::captionValue("-0"), 0);
}

TEST(PairList, CaptionEditsKeepFindRight)
{
    PairList list;
    for (const char* c : {"10", "20", "30"})
        list.add(c, "1");

    list.setCaption(1, "abc");  // a number becomes text
    EXPECT_EQ(list.find("20"), PairList::npos);
    EXPECT_EQ(list.find("abc"), 1u);
    EXPECT_TRUE(list.add(std::uint16_t{20}, std::uint16_t{2}));  // 20 is free again
    EXPECT_EQ(list.find("20"), 3u);

    list.setCaption(1, "30");  // now two rows read "30": the first one is found
    EXPECT_EQ(list.find("abc"), PairList::npos);
    EXPECT_EQ(list.find("30"), 1u);
    EXPECT_FALSE(list.add("30", "9"));

    list.setCaption(1, "040");  // text that looks like a number is still text
    EXPECT_EQ(list.find("30"), 2u);
    EXPECT_EQ(list.find("040"), 1u);
    EXPECT_EQ(list.find("40"), PairList::npos);
    EXPECT_TRUE(list.add(std::uint16_t{40}, std::uint16_t{4}));

    list.sort();
    EXPECT_EQ(captions(list), (std::vector<std::string>{"040", "40", "30", "20", "10"}));
    EXPECT_EQ(list.find("040"), 0u);
    EXPECT_EQ(list.find("40"), 1u);
    EXPECT_EQ(list.find("10"), 4u);
}

TEST(PairList, ClearEmptiesTheIndexToo)
{
    PairList list;
    list.add(std::uint16_t{168}, std::uint16_t{3});
    list.add("x", "1");
    list.clear();
    EXPECT_TRUE(list.empty());
    EXPECT_EQ(list.find("168"), PairList::npos);
    EXPECT_EQ(list.find("x"), PairList::npos);
    EXPECT_TRUE(list.add(std::uint16_t{168}, std::uint16_t{4}));
    EXPECT_EQ(list.rows(), (Rows{{"168", "4"}}));
}

}  // namespace

// Counted tile by tile and added from later sources, the pairs stay in the order of their
// first land tile, each with the offset and source of that tile and every tile counted; a
// count of each 2D ID's first pair alone passes over the other UOKR IDs.
TEST(PairCounts, FirstMetOrderOffsetsSourcesAndCounts)
{
    for (const bool everyPair : {true, false}) {
        SCOPED_TRACE(everyPair);
        idpairs::PairCounts counts(everyPair);
        counts.count(5, 40, 3);
        counts.count(6, 40, 11);  // another UOKR ID for 40
        counts.count(5, 40, 19);
        counts.count(9, 7, 27);
        counts.setSource(1);
        counts.add({{41, 2, 0, 4, 100}, {40, 6, 0, 2, 200}, {40, 8, 0, 1, 300}, {7, 9, 0, 5, 400}}, 2);

        std::vector<std::tuple<int, int, std::uint32_t, std::uint64_t, std::uint64_t>> got;
        for (const idpairs::PairStat& p : counts.pairs())
            got.emplace_back(p.twoD, p.uokr, p.source, p.firstOffset, everyPair ? p.landTiles : 0);
        using Row = std::tuple<int, int, std::uint32_t, std::uint64_t, std::uint64_t>;
        const std::vector<Row> expected =
            everyPair ? std::vector<Row>{{40, 5, 0, 3, 2}, {40, 6, 0, 11, 3}, {7, 9, 0, 27, 6}, {41, 2, 2, 100, 4},
                                         {40, 8, 2, 300, 1}}
                      : std::vector<Row>{{40, 5, 0, 3, 0}, {7, 9, 0, 27, 0}, {41, 2, 2, 100, 0}};
        EXPECT_EQ(got, expected);
        EXPECT_EQ(counts.distinctTwoD(), 3u);
        EXPECT_EQ(counts.firstPairs()[41], everyPair ? 3u : 2u);
        EXPECT_EQ(counts.firstPairs()[8], idpairs::PairCounts::noPair);

        // Taken, the count starts afresh.
        EXPECT_EQ(counts.take().size(), expected.size());
        EXPECT_EQ(counts.distinctTwoD(), 0u);
        EXPECT_EQ(counts.firstPairs()[40], idpairs::PairCounts::noPair);
        counts.count(1, 40, 8);
        ASSERT_EQ(counts.pairs().size(), 1u);
        EXPECT_EQ(counts.pairs()[0].uokr, 1);
    }
}

// What a tooltip asks of a 2D ID: its first pair first whatever its count, then the others
// by land tiles, most first, the smaller UOKR ID first among equals, each from the source
// that carried it first; a count cleared starts afresh from source 0.
TEST(PairCounts, PairsOfATwoDId)
{
    idpairs::PairCounts counts(true);
    const auto pairsOf = [&](std::uint16_t twoD) {
        std::vector<std::tuple<int, std::uint64_t, std::uint32_t>> got;
        for (const idpairs::PairStat& p : counts.pairsOf(twoD)) {
            EXPECT_EQ(p.twoD, twoD);
            got.emplace_back(p.uokr, p.landTiles, p.source);
        }
        return got;
    };
    const auto countAll = [&](std::uint16_t twoD, std::initializer_list<std::uint16_t> uokrs) {
        for (const std::uint16_t uokr : uokrs)
            counts.count(uokr, twoD, 0);
    };
    using Pairs = std::vector<std::tuple<int, std::uint64_t, std::uint32_t>>;
    countAll(40, {5, 6, 6});
    countAll(7, {3});
    counts.setSource(1);
    // The other UOKR IDs in turn, and in runs.
    countAll(40, {8, 6, 8, 2, 8});
    EXPECT_EQ(pairsOf(40), (Pairs{{5, 1, 0}, {6, 3, 0}, {8, 3, 1}, {2, 1, 1}}));
    EXPECT_EQ(pairsOf(7), (Pairs{{3, 1, 0}}));
    EXPECT_EQ(pairsOf(8), Pairs{});

    counts.clear();
    EXPECT_EQ(pairsOf(40), Pairs{});
    countAll(40, {6, 5, 5, 8});
    EXPECT_EQ(pairsOf(40), (Pairs{{6, 1, 0}, {5, 2, 0}, {8, 1, 0}}));
}
