// Names as messages show them: control characters and bytes that are not UTF-8 escaped,
// text of any script kept.
#include "fileio/shown_name.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ShownName, EscapesWhatWouldMoveOrBreakTheText)
{
    const struct {
        std::string name, shown;
    } cases[] = {
        {"facet0_0_1.dat", "facet0_0_1.dat"},
        {"a\nb.dat", "a\\nb.dat"},
        {"\r\t\x1b[2J", "\\r\\t\\x1b[2J"},
        {std::string("a\0b", 3), "a\\x00b"},
        {"del\x7f", "del\\x7f"},
        {"dir\\name.dat", "dir\\name.dat"},
        {"\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x97\xba", "\xc3\xa9t\xc3\xa9 \xe6\x97\xa5 \xf0\x9f\x97\xba"},
        {"\xff\xfe.dat", "\\xff\\xfe.dat"},
        {"\xc3", "\\xc3"},                  // cut short at the end
        {"\xc0\xaf", "\\xc0\\xaf"},         // overlong
        {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
        {"\xf4\x90\x80\x80", "\\xf4\\x90\\x80\\x80"},  // beyond U+10FFFF
        {"\xe6\x97x", "\\xe6\\x97x"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(fileio::shownName(c.name), c.shown) << c.shown;
}

}  // namespace
