// The texts a user sees: error messages with their period, the errno mapping, and every
// form of dump line and every record's text.
#include "facet/dump_line.h"
#include "facet/record.h"
#include "fileio/io_error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>
#include <set>
#include <string>
#include <vector>

namespace {

using facet::DumpLine;
using facet::LineForm;

// The stored text ends without a period, and ioErrorMessage and IoError::what() both show it with
// one. A code without wording of its own falls back to "I/O error" and its number, and 0 is no
// exception.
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
        // The same number goes in a second time as a std::error_code of the generic category, the
        // form std::filesystem can report errors in. The cast to std::errc keeps the value, so
        // both ways in must give one code.
        EXPECT_EQ(fileio::ioCodeFromErrorCode(std::make_error_code(static_cast<std::errc>(c.err))), c.code) << c.err;
    }
    // Every other failure gets a number clear of the table's codes and of 32 and 112.
    const std::set<int> named{2, 3, 4, 5, 32, 100, 101, 106, 112};
    std::set<int> others;
    // The loop runs over plain numbers instead of errno names, so values that the platform leaves
    // undefined are covered too, as is 0.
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
    // The set folds equal codes together, so its size matches only if no two unlisted errno values
    // share a code. The subtraction counts on the table's errno values being distinct and below
    // 200: 13 rows leave 187 codes, and 14 rows, with EDQUOT, leave 186.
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
    // A form added to the count without a row here stops the test. Each form has one row, 18 in
    // all. LineForm::Heading has none, because its text needs a name that the line itself doesn't
    // hold; headingLine is tested on its own below.
    ASSERT_EQ(std::size(cases), facet::lineFormCount);
    for (const Case& c : cases)
        EXPECT_EQ(facet::formatLine(c.line), c.text);
    // The longest line fits the stated bound.
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    // BlockPosition carries two numbers, and the lowest 64-bit value is the longest to write at 20
    // characters. That makes 10 + 20 + 6 + 20 = 56 characters for the line.
    const std::string longest = facet::formatLine({LineForm::BlockPosition, min, min});
    EXPECT_EQ(longest, "Block X = -9223372036854775808, Y = -9223372036854775808");
    EXPECT_LE(longest.size(), facet::maxLineLength);
}

// A heading shows its name's control characters escaped, so that it stays one line and no
// name can pass for another file's heading; other text stays as it is.
TEST(DumpLine, HeadingEscapesControlCharacters)
{
    const struct {
        std::string name;
        std::string shown;
    } cases[] = {
        {"maps/caf\xC3\xA9.dat", "maps/caf\xC3\xA9.dat"},
        {"x <==\n==> y.dat", "x <==\\n==> y.dat"},
        {"\t\r\x1B[2J", "\\t\\r\\x1b[2J"},
        {"C:\\maps\\n.dat", "C:\\maps\\n.dat"},  // a backslash stays
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.shown);
        EXPECT_EQ(facet::headingLine(c.name), "==> " + c.shown + " <==");
    }
}

TEST(DumpLine, DecimalText)
{
    // The values sit where the digit count changes (9 and 10, 99 and 100, 999 and 1000) and around
    // the 32-bit limits. The minimum matters on its own: its magnitude, 9223372036854775808,
    // doesn't fit in a signed 64-bit integer, so simply negating it would overflow.
    const std::int64_t values[] = {0, 1, 9, 10, 99, 100, 101, 999, 1000, 65535, -1, -10, -100,
                                   2147483647, 2147483648, 4294967296, std::numeric_limits<std::int64_t>::max(),
                                   std::numeric_limits<std::int64_t>::min()};
    for (const std::int64_t v : values) {
        char buf[32];
        // formatDecimal returns the length, and the string takes just that many characters, so no
        // terminator is needed. The order in which the two arguments are evaluated doesn't matter:
        // the characters are copied only after both are done.
        EXPECT_EQ(std::string(buf, facet::formatDecimal(v, buf)), std::to_string(v));
    }
}

// Each record's text as the core's record function writes it: every form, signed and
// unsigned extremes, and the forms of a record cut short by the end of the file.
TEST(RecordText, EveryRecordWholeAndCutShort)
{
    // The buffer is exactly as large as maxRecordText states, which makes that bound part of what
    // is tested. formatRecord returns the number of characters written.
    const auto text = [](const auto& record) {
        std::vector<char> buf(facet::maxRecordText(record));
        return std::string(buf.data(), facet::formatRecord(record, buf.data()));
    };
    const std::string sep = "---------------------\n";
    // The record holds three values but gives four value lines: Block is the two types read as one
    // 16-bit number, here 255 * 256 + 255 = 65535.
    EXPECT_EQ(text(facet::HeaderRecord{{255, 255, 255}}),
              "Facet = 255\nFirst type = 255\nSecond type = 255\nBlock = 65535\n" + sep);
    // A header cut short shows its Facet line alone, whatever the type fields hold: the 1 is not
    // printed. The missing separator is what marks a record as incomplete.
    EXPECT_EQ(text(facet::HeaderRecord{{0, 1, 0}, false}), "Facet = 0\n");
    // The 9 between position and tile appears nowhere in the text.
    EXPECT_EQ(text(facet::LandTileRecord{{1000000, 63}, 9, {-128, 65535, 0}}),
              "Block X = 1000000, Y = 63\nLandTile\nZ = -128\nKRGraphic = 65535\nUOGraphic = 0\n" + sep);
    EXPECT_EQ(text(facet::LandTileRecord{{0, 0}, 3, {}, false}), "Block X = 0, Y = 0\nLandTile\n");

    const facet::StaticEntry statics[] = {{65535, 127, 0}, {0, -1, 65535}};
    EXPECT_EQ(text(facet::StaticGroupRecord{0, 2, statics}),
              "StaticTile\nType2 = 2\n\nGraphics = 65535\nZ = 127\nColor = 0\n\nGraphics = 0\nZ = -1\nColor = 65535\n" +
                  sep);
    // Type2 shows the declared count, 255, while the span holds the one entry that was read. The
    // blank line that would introduce the next entry is still written, but no separator follows.
    EXPECT_EQ(text(facet::StaticGroupRecord{0, 255, {statics, 1}}),
              "StaticTile\nType2 = 255\n\nGraphics = 65535\nZ = 127\nColor = 0\n\n");
    const facet::DelimiterEntry delimiters[] = {{255, -128, 65535}};
    EXPECT_EQ(text(facet::DelimiterGroupRecord{0, 1, delimiters}),
              "Delimiter\nType1 = 1\n\nRelative direction = 255\nZ = -128\nGraphics = 65535\n" + sep);
    EXPECT_EQ(text(facet::DelimiterGroupRecord{0, 3, {delimiters, 0}}), "Delimiter\nType1 = 3\n\n");

    // From any line on, and stopping anywhere: the same lines as the whole.
    std::vector<facet::StaticEntry> many(255, facet::StaticEntry{7, -3, 9});
    // The group has 2 opening lines, 4 for each entry (a blank and three values) and a separator:
    // 2 + 255 * 4 + 1 = 1023, numbered 0 to 1022.
    const facet::StaticGroupRecord big{0, 255, many};
    std::vector<std::string> all;
    // Returning false asks recordLines for the next line; returning true stops it there.
    facet::recordLines(big, 0, [&](const DumpLine& l) {
        all.push_back(facet::formatLine(l));
        return false;
    });
    ASSERT_EQ(all.size(), facet::lineCount(big));
    for (std::uint32_t first : {0u, 1u, 2u, 3u, 4u, 6u, 7u, 500u, 1022u}) {
        std::string got;
        const std::uint32_t stop = facet::recordLines(big, first, [&](const DumpLine& l) {
            got = facet::formatLine(l);
            return true;
        });
        // The returned number counts from the start of the record, not from the line where reading
        // began.
        EXPECT_EQ(stop, first);
        EXPECT_EQ(got, all[first]);
    }
}

}  // namespace

namespace {

// A record's text made line by line: the lines' own forms, each through formatLine.
template <class Record>
std::string linesText(const Record& r)
{
    std::string text;
    // The callback gets lines without their ends, so the LF is added here. This slower path is the
    // reference that the formatter's output is compared with.
    facet::recordLines(r, 0, [&](const DumpLine& l) {
        text += facet::formatLine(l);
        text += '\n';
        return false;
    });
    return text;
}

// The record formatter's text, into a buffer of exactly the stated bound.
template <class Record>
std::string templateText(facet::RecordFormatter& f, const Record& r)
{
    // With no spare room in the buffer, a record longer than maxRecordText would overrun it. The
    // formatter is passed by non-const reference because it is kept from one record to the next.
    std::vector<char> buf(facet::maxRecordText(r));
    return std::string(buf.data(), f.format(r, buf.data()));
}

// The template formatter writes what the lines give for every value of every byte field,
// every 16-bit value, block numbers of every size (one formatter kept across X changes,
// as the command line keeps it), and groups whole and cut short at every count.
TEST(RecordText, TemplatesEqualTheLines)
{
    facet::RecordFormatter f;
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    // The counter is wider than 16 bits because a 16-bit one would wrap to 0 after 65535 and the
    // loop would never end.
    for (std::uint32_t v = 0; v <= 65535; ++v) {
        // The low byte is taken as signed, so 200 becomes -56 and all 256 values of Z come round.
        const auto z = static_cast<std::int8_t>(v & 0xFF);
        const auto g = static_cast<std::uint16_t>(v);
        // Y runs from 0 to 63 before X moves on: 130 gives X = 2, Y = 2. The formatter therefore
        // meets both a repeated X and a new one.
        const facet::LandTileRecord land{{v / 64, v % 64}, v, {z, g, static_cast<std::uint16_t>(65535 - v)}};
        ASSERT_EQ(templateText(f, land), linesText(land)) << v;
        // The product wraps at 65536 (10000 * 7 gives 4464). As 7 is odd, the color still takes
        // every 16-bit value.
        const facet::StaticEntry s[] = {{g, z, static_cast<std::uint16_t>(v * 7)}};
        // One entry is supplied against a declared count of 1 or 2, so even values give a whole
        // group and odd ones a group cut short. The delimiter group below does the same with
        // counts of 1 to 3.
        const facet::StaticGroupRecord sg{0, static_cast<std::uint8_t>(v % 2 + 1), s};
        ASSERT_EQ(templateText(f, sg), linesText(sg)) << v;
        const facet::DelimiterEntry d[] = {{static_cast<std::uint8_t>(v >> 8), z, g}};
        const facet::DelimiterGroupRecord dg{0, static_cast<std::uint8_t>(v % 3 + 1), d};
        ASSERT_EQ(templateText(f, dg), linesText(dg)) << v;
    }
    const std::int64_t blocks[] = {0, 9, 10, 99, 100, 999999, 10000000000, max, min, -1, 0, 63, 64, 255, 256};
    for (const std::int64_t x : blocks) {
        for (const std::int64_t y : blocks) {
            // Whole and cut records alternate at the same position, so anything a cut record left
            // behind in the formatter would show in the next one.
            for (const bool complete : {true, false}) {
                const facet::LandTileRecord r{{x, y}, 0, {-128, 65535, 9}, complete};
                ASSERT_EQ(templateText(f, r), linesText(r)) << x << ' ' << y;
            }
        }
    }
    std::vector<facet::StaticEntry> statics(255, facet::StaticEntry{65535, -128, 0});
    std::vector<facet::DelimiterEntry> delimiters(255, facet::DelimiterEntry{255, 127, 10});
    // The count is an unsigned int for the same reason as above: a byte could not pass 255 to end
    // the loop.
    for (unsigned count = 1; count <= 255; ++count) {
        // None, half and all of the declared entries are read; for a count of 1, half rounds down
        // to 0. Only the last case is a whole group and ends with the separator.
        for (const std::size_t read : {std::size_t{0}, std::size_t{count} / 2, std::size_t{count}}) {
            const facet::StaticGroupRecord sg{0, static_cast<std::uint8_t>(count), {statics.data(), read}};
            ASSERT_EQ(templateText(f, sg), linesText(sg)) << count << ' ' << read;
            const facet::DelimiterGroupRecord dg{0, static_cast<std::uint8_t>(count), {delimiters.data(), read}};
            ASSERT_EQ(templateText(f, dg), linesText(dg)) << count << ' ' << read;
        }
    }
    for (const bool complete : {true, false}) {
        // The two type bytes differ here, so swapping them in the Block number would change the
        // text, which 255 and 255 could not reveal.
        const facet::HeaderRecord h{{255, 0, 255}, complete};
        ASSERT_EQ(templateText(f, h), linesText(h));
    }
}

}  // namespace
