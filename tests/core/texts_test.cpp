// The texts a user sees: error messages with their period, the errno mapping, and every
// form of dump line.
#include "facet/dump_line.h"
#include "fileio/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <set>

namespace {

using facet::DumpLine;
using facet::LineForm;

TEST(IoError, MessagesWithThePeriodRule)
{
    struct Case {
        int code;
        const char* stored;
        const char* shown;
    };
    const Case cases[] = {
        {2, "File not found", "File not found."},
        {3, "Invalid filename", "Invalid filename."},
        {4, "Too many open files", "Too many open files."},
        {5, "File access denied", "File access denied."},
        {100, "Read beyond end of file", "Read beyond end of file."},
        {101, "Disk full", "Disk full."},
        {106, "Invalid numeric input", "Invalid numeric input."},
        {32, "I/O error 32", "I/O error 32."},
        {112, "I/O error 112", "I/O error 112."},
        {0, "I/O error 0", "I/O error 0."},
        {1005, "I/O error 1005", "I/O error 1005."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileio::ioErrorText(c.code), c.stored);
        EXPECT_EQ(fileio::ioErrorMessage(c.code), c.shown);
        const fileio::IoError e(c.code);
        EXPECT_EQ(e.code(), c.code);
        EXPECT_STREQ(e.what(), c.shown);
    }
}

TEST(IoError, ErrnoMapsOntoTheSameCodesOnEveryPlatform)
{
    struct Case {
        int err;
        int code;
    };
    const Case cases[] = {
        {ENOENT, 2},  {ENAMETOOLONG, 3}, {ENOTDIR, 3}, {ELOOP, 3}, {EMFILE, 4}, {ENFILE, 4},     {EACCES, 5},
        {EPERM, 5},   {EROFS, 5},        {EISDIR, 5},  {EBUSY, 32}, {ETXTBSY, 32},   {ENOSPC, 112},
#ifdef EDQUOT
        {EDQUOT, 112},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(fileio::ioCodeFromErrno(c.err), c.code) << c.err;
        EXPECT_EQ(fileio::ioCodeFromErrorCode(std::make_error_code(static_cast<std::errc>(c.err))), c.code) << c.err;
    }
    // Every other failure gets a number clear of the table's codes and of 32 and 112.
    const std::set<int> named{2, 3, 4, 5, 32, 100, 101, 106, 112};
    std::set<int> others;
    for (int err = 0; err < 200; ++err) {
        bool listed = false;
        for (const Case& c : cases)
            listed = listed || c.err == err;
        if (listed)
            continue;
        const int code = fileio::ioCodeFromErrno(err);
        EXPECT_EQ(named.count(code), 0u) << err;
        others.insert(code);
        EXPECT_EQ(fileio::ioErrorText(code), "I/O error " + std::to_string(code));
    }
    EXPECT_EQ(others.size(), 200u - std::size(cases));  // distinct errors stay distinct
}

TEST(DumpLine, EveryFormsText)
{
    struct Case {
        DumpLine line;
        const char* text;
    };
    const Case cases[] = {
        {{LineForm::Empty}, ""},
        {{LineForm::Separator}, "---------------------"},
        {{LineForm::Facet, 0}, "Facet = 0"},
        {{LineForm::FirstType, 255}, "First type = 255"},
        {{LineForm::SecondType, 7}, "Second type = 7"},
        {{LineForm::HeaderBlock, 65535}, "Block = 65535"},
        {{LineForm::BlockPosition, 12, 63}, "Block X = 12, Y = 63"},
        {{LineForm::LandTile}, "LandTile"},
        {{LineForm::Z, -128}, "Z = -128"},
        {{LineForm::KRGraphic, 3}, "KRGraphic = 3"},
        {{LineForm::UOGraphic, 168}, "UOGraphic = 168"},
        {{LineForm::StaticTile}, "StaticTile"},
        {{LineForm::Type2, 5}, "Type2 = 5"},
        {{LineForm::Graphics, 10000}, "Graphics = 10000"},
        {{LineForm::Color, 99}, "Color = 99"},
        {{LineForm::Delimiter}, "Delimiter"},
        {{LineForm::Type1, 1}, "Type1 = 1"},
        {{LineForm::RelativeDirection, 9}, "Relative direction = 9"},
    };
    ASSERT_EQ(std::size(cases), facet::lineFormCount);
    for (const Case& c : cases)
        EXPECT_EQ(facet::formatLine(c.line), c.text);
    // The longest line fits the stated bound.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    const std::string longest = facet::formatLine({LineForm::BlockPosition, min, min});
    EXPECT_EQ(longest, "Block X = -9223372036854775808, Y = -9223372036854775808");
    EXPECT_LE(longest.size(), facet::maxLineLength);
}

TEST(DumpLine, DecimalText)
{
    const std::int64_t values[] = {0, 1, 9, 10, 99, 100, 101, 999, 1000, 65535, -1, -10, -100,
                                   2147483647, 2147483648, 4294967296, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t v : values) {
        char buf[32];
        EXPECT_EQ(std::string(buf, facet::formatDecimal(v, buf)), std::to_string(v));
    }
}

}  // namespace
