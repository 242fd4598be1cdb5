// The ID pair list: one row per 2D client ID with the first UOKR ID seen, numeric
// descending order, and a lookup that stays right through sorting and caption edits.
#include "idpairs/pair_list.h"

#include <gtest/gtest.h>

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
