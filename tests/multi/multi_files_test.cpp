// facetdump over many files end to end: folders, the reading order, the merged list,
// the conflicts, failing files, parallel jobs, the pictures and the progress line.
#include "run_program.h"

#include "picture/picture.h"

#include <gtest/gtest.h>

#include <png.h>
#ifndef _WIN32
#include <pty.h>
#endif

#include <cerrno>
#include <fstream>

namespace {

using namespace testing_facet;
using testing_facet::facetdump;
using testing_facet::Result;
namespace fs = std::filesystem;

// A file of land tiles only, given as (2D ID, UOKR ID).
std::vector<std::uint8_t> tiles(std::initializer_list<std::pair<std::uint16_t, std::uint16_t>> pairs)
{
    // The first land tile follows the header with no marker of its own, so it is written by
    // landBody; each later one goes through land, which puts two marker bytes in front. Tiles of
    // one file thus start at 3, 11, 19 and so on. The builder takes Z, then the UOKR ID, then the
    // 2D ID, the reverse of the pairs given here.
    FacetBytes f;
    f.header(0, 1, 0);
    bool first = true;
    for (const auto& [twoD, uokr] : pairs) {
        if (first)
            f.landBody(0, uokr, twoD);
        else
            f.land(0, uokr, twoD);
        first = false;
    }
    return f.end().bytes;
}

// The expected ID list, header included. Its lines end in CR LF, unlike those of the summary. The
// rows must be given in the order the program writes them, from the highest 2D ID down.
std::string ids(const std::vector<std::string>& rows)
{
    std::string out = "2D graphics / KR graphics\r\n";
    for (const std::string& r : rows)
        out += r + "\r\n";
    return out;
}

// The first count is of distinct 2D IDs, not of land tiles: a file with 2D IDs 10, 5 and 10 has
// three land tiles but counts 2 here.
std::string summary(std::size_t pairs, int delimiters, int land, int statics)
{
    return "2D <-> UOKR IDs : " + std::to_string(pairs) + "\nDelimiters : " + std::to_string(delimiters) +
           "\nLand Tiles : " + std::to_string(land) + "\nStatic Tiles : " + std::to_string(statics) + "\n";
}

// Files given directly and through folders, read in sorted path order; a folder gives
// every *.dat below it (any letter case) and nothing else.
class Spread : public ::testing::Test {
protected:
    // Google Test builds a new fixture for each test, so a test may overwrite one of these files,
    // as one below does with b.dat, without changing what the others read.
    void SetUp() override
    {
        fs::create_directories(dir / "maps/sub/empty");
        writeFile(dir / "z.dat", tiles({{7, 70}}));
        writeFile(dir / "b.dat", tiles({{5, 50}}));
        // Capitals sort before small letters, so this file is read before maps/a.dat and its 10 /
        // 9 wins over the 10 / 1 there.
        writeFile(dir / "maps/UP.DAT", tiles({{10, 9}}));
        FacetBytes a;
        // Three land tiles, with 2D ID 10 twice, two statics and one delimiter: the counts of this
        // file's summary are 2, 1, 3 and 2. Both of its 2D IDs were met in earlier files when
        // b.dat is read too, so it adds nothing to the merged list.
        a.header(0, 0, 0).landBody(0, 1, 10).statics({{1, 2, 3}, {4, 5, 6}}).land(0, 7, 5);
        a.delimiters({{1, 2, 3}}).land(0, 8, 10);
        writeFile(dir / "maps/a.dat", a.end().bytes);
        writeFile(dir / "maps/sub/c.dat", tiles({{100, 4}, {10, 3}}));
        // Decoys: both hold readable tiles, so if the folder search took either one, 1 / 1 or 2 /
        // 2 would show up in the lists and the total.
        writeFile(dir / "maps/notes.txt", tiles({{1, 1}}));
        writeFile(dir / "maps/sub/old.dat.bak", tiles({{2, 2}}));
    }
    TempDir dir;
};

TEST_F(Spread, MergedListFirstWinsInSortedPathOrder)
{
    // A file named twice, or once more through its folder, is read once.
    const Result r = facetdump(
        {"--no-dump", "--summary", "--ids", "IDs.txt", "z.dat", "maps", "b.dat", "maps/a.dat", "maps/../b.dat"},
        dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The total is a merge and not a sum for the pairs: the files have 1, 1, 2, 2 and 1, seven
    // together, but only 5, 7, 10 and 100 are distinct. Delimiters, land tiles and statics are
    // plain sums, the land tiles 1 + 1 + 3 + 2 + 1 = 8.
    EXPECT_EQ(r.out, "==> b.dat <==\n" + summary(1, 0, 1, 0) +        //
                         "==> maps/UP.DAT <==\n" + summary(1, 0, 1, 0) +  //
                         "==> maps/a.dat <==\n" + summary(2, 1, 3, 2) +   //
                         "==> maps/sub/c.dat <==\n" + summary(2, 0, 2, 0) +
                         "==> z.dat <==\n" + summary(1, 0, 1, 0) +  //
                         "==> total <==\n" + summary(4, 1, 8, 2));
    // 5 comes from b.dat before maps/a.dat, 10 from maps/UP.DAT before maps/a.dat.
    EXPECT_EQ(readFile(dir / "IDs.txt"), ids({"100 / 4", "10 / 9", "7 / 70", "5 / 50"}));
}

TEST_F(Spread, EachDumpSectionIsTheSingleFileOutputUnderItsName)
{
    // b.dat fails after two land tiles; its section keeps the lines before the failure.
    writeFile(dir / "b.dat", [] {
        auto bytes = tiles({{5, 50}, {77, 8}, {6, 6}});
        // Six bytes off the end reach into the third tile, so 6 / 6 must be missing from the list
        // and the summary.
        bytes.resize(bytes.size() - 6);
        return bytes;
    }());
    std::string expected;
    // The names stand in reading order, not in the order of the command line below, which gives
    // the folder before b.dat.
    for (const std::string name : {"b.dat", "maps/UP.DAT", "maps/a.dat", "maps/sub/c.dat"}) {
        // A single file gets no heading, so its output can be set under the expected heading
        // unchanged. For b.dat this is the output up to its failure.
        const Result one = facetdump({"--summary", name}, dir.path());
        expected += "==> " + name + " <==\n" + one.out;
    }
    // The slash after the folder must not be doubled in the names: the headings still read
    // maps/a.dat.
    const Result r = facetdump({"--summary", "--ids", "IDs.txt", "maps/", "b.dat"}, dir.path());
    // One unreadable file is enough for status 1, although the list and the total are still
    // written.
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "facetdump: cannot read b.dat: Read beyond end of file.\n");
    EXPECT_EQ(r.out, expected + "==> total <==\n" + summary(4, 1, 8, 2));
    // The failing file's pairs before the failure count: 77 is only there.
    EXPECT_EQ(readFile(dir / "IDs.txt"), ids({"100 / 4", "77 / 8", "10 / 9", "5 / 50"}));
}

TEST_F(Spread, MissingAndEmptyPathsAreReportedAndTheOthersGoOn)
{
    // Just one readable file is left, and neither a dump nor a summary is asked for, so standard
    // output stays empty while the list is written.
    const Result r = facetdump({"--no-dump", "--ids", "IDs.txt", "nope.dat", "maps/sub/empty", "z.dat"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "File : nope.dat do not exist!\nfacetdump: maps/sub/empty holds no .dat files\n");
    EXPECT_EQ(readFile(dir / "IDs.txt"), ids({"7 / 70"}));

    // Nothing found at all: nothing is written.
    writeFile(dir / "IDs.txt", {'o', 'l', 'd'});
    // The old text shows that an existing output is not even emptied, and the absent c.csv that no
    // new one is made.
    const Result none = facetdump({"--ids", "IDs.txt", "--conflicts", "c.csv", "nope.dat", "maps/sub/empty"}, dir.path());
    EXPECT_EQ(none.status, 1);
    EXPECT_EQ(readFile(dir / "IDs.txt"), "old");
    EXPECT_FALSE(fs::exists(dir / "c.csv"));
}

TEST(Conflicts, CsvRowsCountsAndFirstOffsets)
{
    TempDir dir;
    // a.dat: land tiles at 3, 29, 37 and 51 (a static group and a delimiter group between).
    FacetBytes a;
    // The offsets are those of the tile bodies, past their two marker bytes. The first body fills
    // 3 to 8, the two statics take 18 bytes to 26, so the next body is at 9 + 18 + 2 = 29 and the
    // one after it at 37. The delimiter group takes 6 bytes from 43, which puts the last body at
    // 51.
    a.header(0, 0, 0).landBody(0, 1, 10).statics({{1, 2, 3}, {4, 5, 6}}).land(0, 2, 10).land(0, 1, 10);
    a.delimiters({{1, 2, 3}}).land(0, 5, 20);
    writeFile(dir / "a.dat", a.end().bytes);
    writeFile(dir / "b.dat", tiles({{10, 2}, {10, 2}, {30, 6}, {30, 7}}));  // at 3, 11, 19, 27
    // The comma in the name forces the file field of the CSV into quotes.
    writeFile(dir / "c,1.dat", tiles({{40, 1}, {40, 2}}));
    const Result r = facetdump({"--no-dump", "--conflicts", "conflicts.csv", "."}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    // Rows go from the highest 2D ID down, and within one ID the pair with more land tiles comes
    // first. 10 / 2 has three, at 29 in a.dat and at 3 and 11 in b.dat; 10 / 1 has two, at 3 and
    // 37 in a.dat. The first file and offset are those of the first tile in reading order. 2D ID
    // 20 has one UOKR ID and gets no row.
    EXPECT_EQ(readFile(dir / "conflicts.csv"),
              "2d_id,uokr_id,land_tiles,first_file,first_offset\n"
              "40,1,1,\"./c,1.dat\",3\n"
              "40,2,1,\"./c,1.dat\",11\n"
              "30,6,1,./b.dat,19\n"
              "30,7,1,./b.dat,27\n"
              "10,2,3,./a.dat,29\n"
              "10,1,2,./a.dat,3\n");

    // One file with no 2D ID of two UOKR IDs: the header alone; the dump is as ever.
    const Result one = facetdump({"--conflicts", "conflicts.csv", "c,1.dat"}, dir.path());
    EXPECT_EQ(one.status, 0);
    EXPECT_EQ(one.out, facetdump({"c,1.dat"}, dir.path()).out);
    EXPECT_EQ(readFile(dir / "conflicts.csv"),
              "2d_id,uokr_id,land_tiles,first_file,first_offset\n40,1,1,\"c,1.dat\",3\n40,2,1,\"c,1.dat\",11\n");
    // 2D ID 1 comes twice but with the same UOKR ID, and a repeated pair is no conflict.
    writeFile(dir / "d.dat", tiles({{1, 1}, {2, 2}, {1, 1}}));
    EXPECT_EQ(facetdump({"--conflicts", "conflicts.csv", "d.dat"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir / "conflicts.csv"), "2d_id,uokr_id,land_tiles,first_file,first_offset\n");
}

TEST(Jobs, ManyJobsWriteExactlyWhatOneJobWrites)
{
    TempDir dir;
    fs::create_directory(dir / "m");
    for (int i = 1; i <= 7; ++i) {
        const std::string name = "m/f" + std::to_string(i) + ".dat";
        // Block counts from 1 to 3 give files of different sizes, so parallel jobs need not finish
        // in file order. The seed is the file's number, which gives each file a seed of its own.
        ASSERT_EQ(testing_facet::runProgram(FACETGEN_EXE, {"--blocks", std::to_string(i % 3 + 1), "--seed",
                                                         std::to_string(i), name},
                                         dir.path())
                      .status,
                  0);
    }
    const std::string whole = readFile(dir / "m/f4.dat");
    // The generated file must hold at least 20000 bytes, or the end iterator would lie past the
    // string. The cut makes one file in the middle of the order fail, so an error has to keep its
    // place too.
    writeFile(dir / "m/f4.dat", std::vector<std::uint8_t>(whole.begin(), whole.begin() + 20000));

    std::vector<std::string> outputs;
    // One job comes first, as the reference for the other two. Each run writes lists under its own
    // names, so none can pass by reading what an earlier run left.
    for (const std::string jobs : {"1", "2", "5"}) {
        SCOPED_TRACE(jobs);
        const Result r = facetdump({"--jobs", jobs, "--summary", "--ids", "ids" + jobs, "--conflicts", "c" + jobs,
                                    "m", "missing.dat"},
                                   dir.path());
        EXPECT_EQ(r.status, 1);
        // The missing path is reported before the read error although it is named last.
        EXPECT_EQ(r.err, "File : missing.dat do not exist!\nfacetdump: cannot read m/f4.dat: Read beyond end of file.\n");
        outputs.push_back(r.out + "\n" + readFile(dir / ("ids" + jobs)) + "\n" + readFile(dir / ("c" + jobs)));
    }
    // Guards the comparison itself: short or empty outputs would be equal without saying much
    // about the jobs.
    EXPECT_GT(outputs[0].size(), 1000000u);
    EXPECT_EQ(outputs[0], outputs[1]);
    EXPECT_EQ(outputs[0], outputs[2]);
}

// The pixels of a PNG file as the file stores them (grey and alpha, or RGBA).
struct Decoded {
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    png_uint_32 format = 0;
    std::vector<std::uint8_t> pixels;
};

// Gives the picture in the format the file is stored in. When libpng cannot begin the read, the
// result has width and height 0 and no pixels, which the callers' checks of format and size then
// catch.
Decoded decodePng(const fs::path& path)
{
    const std::string bytes = readFile(path);
    png_image image{};
    // libpng's simplified interface wants the version set and the rest of the structure zero
    // before the first call.
    image.version = PNG_IMAGE_VERSION;
    Decoded d;
    if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size()))
        return d;
    d.format = image.format;
    d.width = image.width;
    d.height = image.height;
    // The size follows from the format just read: a 2 by 64 picture takes 256 bytes in grey and
    // alpha, 512 in RGBA.
    d.pixels.resize(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, d.pixels.data(), 0, nullptr))
        d.pixels.clear();
    return d;
}

TEST(Pictures, OnePixelPerLandTileByBlockNumbering)
{
    TempDir dir;
    // 66 land tiles: column 0 full, column 1 two rows; a static group must not move them.
    FacetBytes f;
    f.header(0, 0, 0).landBody(-128, 1, 500).statics({{1, 2, 3}});
    for (int k = 1; k < 66; ++k) {
        // The two ends of the Z range and one negative value are placed on purpose; elsewhere Z is
        // the tile's number, so a misplaced tile shows by its grey. Grey is Z + 128: -128 gives 0,
        // 2 gives 130, 127 gives 255.
        const auto z = static_cast<std::int8_t>(k == 1 ? 127 : (k == 65 ? -1 : k));
        f.land(z, 1, static_cast<std::uint16_t>(500 + k % 3));
    }
    writeFile(dir / "f.dat", f.end().bytes);
    const Result r = facetdump({"--no-dump", "--heightmap", "h.png", "--tilemap", "t.png", "f.dat"}, dir.path());
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out, "");

    const Decoded h = decodePng(dir / "h.png");
    ASSERT_EQ(h.format, PNG_FORMAT_GA);
    ASSERT_EQ(h.width, 2u);
    ASSERT_EQ(h.height, 64u);
    ASSERT_EQ(h.pixels.size(), 2u * 64u * 2u);
    // Two bytes a pixel and two pixels a row: (1, 2) is at byte (2 * 2 + 1) * 2 = 10, with its
    // alpha at 11. The size check above keeps these reads within the pixels.
    auto grey = [&](std::size_t x, std::size_t y) {
        return std::pair{h.pixels[(y * 2 + x) * 2], h.pixels[(y * 2 + x) * 2 + 1]};
    };
    EXPECT_EQ(grey(0, 0), (std::pair<std::uint8_t, std::uint8_t>{0, 255}));    // Z -128
    EXPECT_EQ(grey(0, 1), (std::pair<std::uint8_t, std::uint8_t>{255, 255}));  // Z 127
    EXPECT_EQ(grey(0, 2), (std::pair<std::uint8_t, std::uint8_t>{130, 255}));  // Z 2
    EXPECT_EQ(grey(0, 63), (std::pair<std::uint8_t, std::uint8_t>{191, 255}));
    EXPECT_EQ(grey(1, 0), (std::pair<std::uint8_t, std::uint8_t>{192, 255}));  // the 65th tile, Z 64
    EXPECT_EQ(grey(1, 1), (std::pair<std::uint8_t, std::uint8_t>{127, 255}));  // Z -1
    EXPECT_EQ(grey(1, 2).second, 0);                                          // no tile: transparent

    const Decoded t = decodePng(dir / "t.png");
    ASSERT_EQ(t.format, PNG_FORMAT_RGBA);
    ASSERT_EQ(t.width, 2u);
    ASSERT_EQ(t.height, 64u);
    for (int k = 0; k < 66; ++k) {
        // Tiles fill a column of 64 from the top before the next begins: tile 63 is at (0, 63),
        // tile 64 at (1, 0).
        const int x = k / 64;
        const int y = k % 64;
        // The expected colour comes from the picture code itself, so this checks where each colour
        // lands and not which colour an ID gets.
        const picture::Rgb c = picture::tileColour(static_cast<std::uint16_t>(500 + k % 3));
        const std::uint8_t* px = &t.pixels[static_cast<std::size_t>((y * 2 + x) * 4)];
        EXPECT_EQ((std::vector<std::uint8_t>{px[0], px[1], px[2], px[3]}),
                  (std::vector<std::uint8_t>{c.r, c.g, c.b, 255}))
            << "tile " << k;
    }
    EXPECT_EQ(t.pixels[(2 * 2 + 1) * 4 + 3], 0);
}

// A file that can be read only once (standard input, a pipe by its name) draws the same
// pictures from the tiles its run kept as a file does from a second pass.
TEST(Pictures, OfAPipeAsOfTheFile)
{
#ifdef _WIN32
    GTEST_SKIP() << "/dev/stdin is a POSIX name";
#endif
    TempDir dir;
    ASSERT_EQ(facetgen({"--blocks", "3", "f.dat"}, dir.path()).status, 0);
    ASSERT_EQ(facetdump({"--no-dump", "--heightmap", "h.png", "--tilemap", "t.png", "f.dat"}, dir.path()).status, 0);
    for (const std::string name : {"-", "/dev/stdin"}) {
        SCOPED_TRACE(name);
        const Result r = facetdump({"--no-dump", "--heightmap", "ph.png", "--tilemap", "pt.png", name}, dir.path(),
                                   {.stdinBytes = readFile(dir / "f.dat")});
        ASSERT_EQ(r.status, 0) << r.err;
        // Compared as a plain condition, so that a failure does not print the PNG bytes.
        EXPECT_TRUE(readFile(dir / "ph.png") == readFile(dir / "h.png"));
        EXPECT_TRUE(readFile(dir / "pt.png") == readFile(dir / "t.png"));
    }
}

TEST(Pictures, OnlyOfOneFileReadToItsEnd)
{
    TempDir dir;
    writeFile(dir / "a.dat", tiles({{1, 1}}));
    writeFile(dir / "b.dat", tiles({{2, 2}}));
    FacetBytes header;
    // A header and nothing after it, for a file without a single land tile.
    writeFile(dir / "empty.dat", header.header(0, 0, 0).bytes);
    auto cut = tiles({{1, 1}, {2, 2}});
    cut.pop_back();
    cut.pop_back();
    cut.pop_back();
    writeFile(dir / "cut.dat", cut);

    const Result several = facetdump({"--heightmap", "h.png", "a.dat", "b.dat"}, dir.path());
    // Refused as a wrong command line with status 2, before any dump is written, though the dump
    // is not switched off here.
    EXPECT_EQ(several.status, 2);
    EXPECT_EQ(several.out, "");
    EXPECT_NE(several.err.find("--heightmap and --tilemap draw one file"), std::string::npos);

    const Result failed = facetdump({"--no-dump", "--tilemap", "t.png", "cut.dat"}, dir.path());
    EXPECT_EQ(failed.status, 1);
    EXPECT_EQ(failed.err, "facetdump: cannot read cut.dat: Read beyond end of file.\n");

    const Result noTiles = facetdump({"--no-dump", "--tilemap", "t.png", "empty.dat"}, dir.path());
    EXPECT_EQ(noTiles.status, 1);
    EXPECT_EQ(noTiles.err, "facetdump: empty.dat has no land tiles: no picture written\n");
    EXPECT_FALSE(fs::exists(dir / "h.png"));
    EXPECT_FALSE(fs::exists(dir / "t.png"));
}

TEST(Progress, ALineOnStandardErrorOnlyWhenItIsATerminal)
{
    TempDir dir;
    writeFile(dir / "a.dat", tiles({{1, 1}}));
    writeFile(dir / "b.dat", tiles({{2, 2}}));
#ifndef _WIN32
    // A pseudo-terminal as standard error (POSIX only).
    int master = -1;
    int slave = -1;
    ASSERT_EQ(::openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    const Result r = facetdump({"--no-dump", "a.dat", "b.dat"}, dir.path(), {.stdoutPath = {}, .errFd = slave});
    ::close(slave);
    // The program has ended and this side's copy of the slave is closed, so no writer is left and
    // the loop below can end. Linux then reports an error on the master instead of an end of file,
    // and the loop stops on either.
    std::string seen;
    char buf[4096];
    for (ssize_t n; (n = ::read(master, buf, sizeof buf)) > 0;)
        seen.append(buf, static_cast<std::size_t>(n));
    ::close(master);
    EXPECT_EQ(r.status, 0);
    // Just fixed pieces of the line are looked for, as the speed differs from run to run.
    EXPECT_NE(seen.find("2 of 2 files"), std::string::npos) << seen;
    EXPECT_NE(seen.find("MB/s"), std::string::npos) << seen;
#endif

    // Not a terminal: nothing at all.
    EXPECT_EQ(facetdump({"--no-dump", "a.dat", "b.dat"}, dir.path()).err, "");
}

}  // namespace
