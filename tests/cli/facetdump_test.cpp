// facetdump and facetgen end to end: the built programs run on small files written here,
// their standard output, standard error, exit status and files checked exactly.
#include "facet_bytes.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace testing_facet;
namespace fs = std::filesystem;

std::string joinLines(const std::vector<std::string>& lines)
{
    std::string out;
    for (const std::string& l : lines)
        out += l + "\n";
    return out;
}

const std::string sep = "---------------------";

// Two land tiles sharing a 2D ID with different UOKR IDs, a static group and a delimiter group.
std::vector<std::uint8_t> sample()
{
    return FacetBytes{}
        .header(0, 5, 0)
        .landBody(0, 3, 168)
        .statics({{100, -10, 200}, {101, 10, 201}})
        .delimiters({{6, 12, 300}})
        .land(-1, 9, 168)
        .land(2, 1, 3)
        .end()
        .bytes;
}

const std::string sampleDump = joinLines({
    "Facet = 0", "First type = 5", "Second type = 0", "Block = 5", sep,
    "Block X = 0, Y = 0", "LandTile", "Z = 0", "KRGraphic = 3", "UOGraphic = 168", sep,
    "StaticTile", "Type2 = 2", "", "Graphics = 100", "Z = -10", "Color = 200", "", "Graphics = 101", "Z = 10",
    "Color = 201", sep,
    "Delimiter", "Type1 = 1", "", "Relative direction = 6", "Z = 12", "Graphics = 300", sep,
    "Block X = 0, Y = 1", "LandTile", "Z = -1", "KRGraphic = 9", "UOGraphic = 168", sep,
    "Block X = 0, Y = 2", "LandTile", "Z = 2", "KRGraphic = 1", "UOGraphic = 3", sep,
});

const std::string sampleSummary = "2D <-> UOKR IDs : 2\nDelimiters : 1\nLand Tiles : 3\nStatic Tiles : 2\n";
const std::string sampleIds = "2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n";

TEST(Facetdump, CompletedRunOutputs)
{
    TempDir dir;
    writeFile(dir / "facet0_0_1.dat", sample());
    struct Case {
        std::vector<std::string> args;
        std::string out;
        bool ids;
    };
    const Case cases[] = {
        {{"facet0_0_1.dat"}, sampleDump, false},
        {{"--summary", "facet0_0_1.dat"}, sampleDump + sampleSummary, false},
        {{"--no-dump", "--summary", "facet0_0_1.dat"}, sampleSummary, false},
        {{"--no-dump", "facet0_0_1.dat"}, "", false},
        {{"--ids", "IDs.txt", "facet0_0_1.dat"}, sampleDump, true},
        {{"facet0_0_1.dat", "--no-dump", "--ids", "IDs.txt", "--summary"}, sampleSummary, true},
        {{(dir / "facet0_0_1.dat").string(), "--ids", (dir / "IDs.txt").string(), "--no-dump"}, "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        fs::remove(dir / "IDs.txt");
        const Result r = facetdump(c.args, dir.path());
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, "");
        EXPECT_EQ(fs::exists(dir / "IDs.txt"), c.ids);
        if (c.ids) {
            EXPECT_EQ(readFile(dir / "IDs.txt"), sampleIds);
        }
    }
}

// The outputs over all files (conflicts, pictures) and more jobs leave one file's dump,
// summary, errors and pairs as they are; after a failed run nothing is written.
TEST(Facetdump, OtherOutputsLeaveOneFilesOutputAsItIs)
{
    TempDir dir;
    writeFile(dir / "good.dat", sample());
    auto cut = sample();
    cut.pop_back();
    writeFile(dir / "cut.dat", cut);
    struct Case {
        std::vector<std::string> options;
        std::string goodOut;
        std::string cutOut;
    };
    const Case cases[] = {
        {{}, sampleDump, sampleDump},
        {{"--summary"}, sampleDump + sampleSummary, sampleDump},
        {{"--no-dump", "--summary"}, sampleSummary, ""},
    };
    const std::vector<std::string> outputs = {"ids", "c.csv", "h.png", "t.png"};
    for (const Case& c : cases) {
        for (const bool good : {true, false}) {
            std::vector<std::string> args = c.options;
            args.insert(args.end(), {"--ids", "ids", "--conflicts", "c.csv", "--heightmap", "h.png", "--tilemap",
                                     "t.png", "--jobs", "3", good ? "good.dat" : "cut.dat"});
            SCOPED_TRACE(::testing::PrintToString(args));
            const Result r = facetdump(args, dir.path());
            EXPECT_EQ(r.status, good ? 0 : 1);
            EXPECT_EQ(r.out, good ? c.goodOut : c.cutOut);
            EXPECT_EQ(r.err, good ? "" : "facetdump: cannot read cut.dat: Read beyond end of file.\n");
            for (const std::string& name : outputs)
                EXPECT_EQ(fs::exists(dir / name), good) << name;
            if (good) {
                EXPECT_EQ(readFile(dir / "ids"), sampleIds);
            }
            for (const std::string& name : outputs)
                fs::remove(dir / name);
        }
    }
}

TEST(Facetdump, IdsReplaceAnEarlierFile)
{
    TempDir dir;
    writeFile(dir / "a.dat", sample());
    writeFile(dir / "b.dat", FacetBytes{}.header(0, 0, 0).landBody(0, 7, 8).end().bytes);
    ASSERT_EQ(facetdump({"--no-dump", "--ids", "IDs.txt", "a.dat"}, dir.path()).status, 0);
    ASSERT_EQ(facetdump({"--no-dump", "--ids", "IDs.txt", "b.dat"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir / "IDs.txt"), "2D graphics / KR graphics\r\n8 / 7\r\n");
    // Numeric descending order, the first UOKR ID of each 2D ID.
    writeFile(dir / "order.dat",
              FacetBytes{}.header(0, 0, 0).landBody(0, 1, 9).land(0, 2, 100).land(0, 3, 10).land(0, 4, 9).end().bytes);
    ASSERT_EQ(facetdump({"--no-dump", "--ids", "IDs.txt", "order.dat"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir / "IDs.txt"), "2D graphics / KR graphics\r\n100 / 2\r\n10 / 3\r\n9 / 1\r\n");
    fs::remove(dir / "order.dat");
    // A header-only file has no pairs: the heading alone.
    writeFile(dir / "c.dat", {1, 2, 3});
    const Result r = facetdump({"--summary", "--ids", "IDs.txt", "c.dat"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, joinLines({"Facet = 1", "First type = 2", "Second type = 3", "Block = 770", sep}) +
                         "2D <-> UOKR IDs : 0\nDelimiters : 0\nLand Tiles : 0\nStatic Tiles : 0\n");
    EXPECT_EQ(readFile(dir / "IDs.txt"), "2D graphics / KR graphics\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IDs.txt", "a.dat", "b.dat", "c.dat"}));
}

TEST(Facetdump, MissingFileOrFolder)
{
    TempDir dir;
    fs::create_directory(dir / "sub");
    writeFile(dir / "IDs.txt", {'o', 'l', 'd'});
    struct Case {
        std::string name;
        std::string err;
    };
    const Case cases[] = {
        {"facet0_0_1.dat", "File : facet0_0_1.dat do not exist!\n"},
        {"./nope dir/x.dat", "File : ./nope dir/x.dat do not exist!\n"},
        {(dir / "none.dat").string(), "File : " + (dir / "none.dat").string() + " do not exist!\n"},
        {"sub", "facetdump: sub holds no .dat files\n"},
        {"sub/", "facetdump: sub/ holds no .dat files\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result r = facetdump({"--summary", "--ids", "IDs.txt", c.name}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(dir / "IDs.txt"), "old");
    }
}

// Names beyond ASCII reach their files and come out in UTF-8, whatever the system's code
// page; a folder's files are named with '/' between their parts; a name beginning with
// '/' is a path, not an option.
TEST(Facetdump, NamesBeyondAsciiAndRootedPaths)
{
    TempDir dir;
    writeFile(dir.path() / fs::path(u8"mapa-\u0159.dat"), sample());
    fs::create_directory(dir / "maps");
    writeFile(dir.path() / "maps" / fs::path(u8"caf\u00e9.dat"), sample());
    const std::string name = "mapa-\xC5\x99.dat";

    Result r = facetdump({"--summary", "--ids", "IDs.txt", name}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, sampleDump + sampleSummary);
    EXPECT_EQ(readFile(dir / "IDs.txt"), sampleIds);

    r = facetdump({"--no-dump", "--summary", "maps"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "==> maps/caf\xC3\xA9.dat <==\n");

    r = facetdump({"chyb\xC3\xAD-\xC5\x99.dat"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File : chyb\xC3\xAD-\xC5\x99.dat do not exist!\n");

    // A path, not a Windows-style option, on every platform.
    r = facetdump({"--summary", "/velmirak-none/facet0_0_1.dat"}, dir.path());
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "File : /velmirak-none/facet0_0_1.dat do not exist!\n");

#ifndef _WIN32
    // A line break in a name is shown escaped: a heading stays one line, and no name can
    // pass for the heading of another file.
    fs::create_directory(dir / "crafted");
    writeFile(dir / "crafted" / "a.dat <==\n==> b.dat", sample());
    writeFile(dir / "crafted" / "b.dat", sample());
    r = facetdump({"--no-dump", "--summary", "crafted"}, dir.path());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "==> crafted/a.dat <==\\n==> b.dat <==\n");
    EXPECT_EQ(r.out.find("\n==> b.dat"), std::string::npos);
    r = facetdump({"no\tne\n.dat"}, dir.path());
    EXPECT_EQ(r.err, "File : no\\tne\\n.dat do not exist!\n");
#endif
}

TEST(Facetdump, IoErrorKeepsTheLinesBeforeItAndWritesNoPairs)
{
    TempDir dir;
    writeFile(dir / "IDs.txt", {'o', 'l', 'd'});
    auto cut = sample();
    cut.resize(cut.size() - 1);  // the last pair is one byte short
    writeFile(dir / "cut.dat", cut);
    writeFile(dir / "empty.dat", {});
    writeFile(dir / "nine.dat", {4, 1, 2, 0, 3, 0, 0, 168, 0});
    struct Case {
        const char* file;
        std::string out;
    };
    const Case cases[] = {
        {"cut.dat", sampleDump},
        {"empty.dat", ""},
        {"nine.dat", joinLines({"Facet = 4", "First type = 1", "Second type = 2", "Block = 513", sep,
                                "Block X = 0, Y = 0", "LandTile", "Z = 0", "KRGraphic = 3", "UOGraphic = 168", sep})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        const Result r = facetdump({"--summary", "--ids", "IDs.txt", c.file}, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, c.out);  // no summary either
        EXPECT_EQ(r.err, std::string("facetdump: cannot read ") + c.file + ": Read beyond end of file.\n");
        EXPECT_EQ(readFile(dir / "IDs.txt"), "old");
    }
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IDs.txt", "cut.dat", "empty.dat", "nine.dat"}));
}

// A failed write is reported with the output's name and the system's description where
// the code has no text of its own; the dump is out, the status is 1.
TEST(Facetdump, OutputFailuresAreReported)
{
    TempDir dir;
    writeFile(dir / "a.dat", sample());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
#ifdef _WIN32
        // Windows tells a missing folder (ERROR_PATH_NOT_FOUND) from a missing file.
        {{"--ids", "out/IDs.txt", "a.dat"}, "facetdump: cannot write out/IDs.txt: Invalid filename.\n"},
#else
        {{"--ids", "out/IDs.txt", "a.dat"}, "facetdump: cannot write out/IDs.txt: File not found.\n"},
        // Linux's full device; Windows has none.
        {{"--ids", "/dev/full", "a.dat"}, "facetdump: cannot write /dev/full: I/O error 112. (No space left on device)\n"},
        {{"--conflicts", "/dev/full", "a.dat"},
         "facetdump: cannot write /dev/full: I/O error 112. (No space left on device)\n"},
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args.front() + " " + c.args[1]);
        const Result r = facetdump(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, sampleDump);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.dat"});
    }
#ifndef _WIN32
    // Standard output on a full device.
    const Result r = facetdump({"a.dat"}, dir.path(), {.stdoutPath = "/dev/full"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err, "");
#endif
}

// Outputs that would destroy an input, or each other, are bad usage: refused before
// anything is read, nothing printed, every file as it was.
TEST(Facetdump, OutputsThatWouldDestroyAFileAreRefused)
{
#ifdef _WIN32
    GTEST_SKIP() << "symbolic links need a privilege on Windows";
#endif
    TempDir dir;
    writeFile(dir / "v.dat", sample());
    fs::create_directory(dir / "sub");
    fs::create_directory(dir / "maps");
    writeFile(dir / "maps" / "f.dat", sample());
    fs::create_hard_link(dir / "v.dat", dir / "hard.dat");
    fs::create_symlink("v.dat", dir / "soft.dat");
    writeFile(dir / "s.txt", {'o', 'l', 'd'});
    const std::vector<std::string> names = dir.names();
    const std::vector<std::uint8_t> bytes = sample();
    const std::string original(bytes.begin(), bytes.end());
    struct Case {
        std::vector<std::string> args;
        std::string err;
    };
    const Case cases[] = {
        {{"--no-dump", "--ids", "v.dat", "v.dat"}, "facetdump: refusing to overwrite the input file v.dat\n"},
        {{"--ids", "./sub/../v.dat", "v.dat"}, "facetdump: refusing to overwrite the input file v.dat\n"},
        {{"--ids", (dir / "v.dat").string(), "v.dat"}, "facetdump: refusing to overwrite the input file v.dat\n"},
        {{"--ids", "hard.dat", "v.dat"}, "facetdump: refusing to overwrite the input file v.dat\n"},
        {{"--conflicts", "soft.dat", "v.dat"}, "facetdump: refusing to overwrite the input file v.dat\n"},
        {{"--ids", "v.dat", "soft.dat"}, "facetdump: refusing to overwrite the input file soft.dat\n"},
        {{"--tilemap", "maps/f.dat", "maps"}, "facetdump: refusing to overwrite the input file maps/f.dat\n"},
        {{"--ids", "s.txt", "--conflicts", "s.txt", "v.dat"},
         "facetdump: --ids and --conflicts name the same file s.txt\n"},
        {{"--heightmap", "p.png", "--tilemap", "sub/../p.png", "v.dat"},
         "facetdump: --heightmap and --tilemap name the same file sub/../p.png\n"},
        {{"--ids", "sub", "v.dat"}, "facetdump: cannot write sub: it is a folder\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = facetdump(c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(readFile(dir / "v.dat"), original);
        EXPECT_EQ(readFile(dir / "maps" / "f.dat"), original);
        EXPECT_EQ(readFile(dir / "s.txt"), "old");
        EXPECT_TRUE(fs::is_symlink(dir / "soft.dat"));
        EXPECT_EQ(dir.names(), names);
    }
}

// "-" and other files that cannot seek run as a file; an output may be standard output.
TEST(Facetdump, StandardInputAndStandardOutput)
{
#ifdef _WIN32
    GTEST_SKIP() << "/dev/stdin and /dev/stdout are POSIX names";
#endif
    TempDir dir;
    writeFile(dir / "a.dat", sample());
    const std::vector<std::uint8_t> bytes = sample();
    const std::string input(bytes.begin(), bytes.end());
    struct Case {
        std::vector<std::string> args;
        std::optional<std::string> stdinBytes;
        std::string out;
    };
    const Case cases[] = {
        {{"-"}, input, sampleDump},
        {{"/dev/stdin"}, input, sampleDump},
        {{"--no-dump", "--ids", "/dev/stdout", "-"}, input, sampleIds},
        {{"--summary", "--ids", "/dev/stdout", "a.dat"}, std::nullopt, sampleDump + sampleSummary + sampleIds},
        {{"-"}, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = facetdump(c.args, dir.path(), {.stdinBytes = c.stdinBytes});
        EXPECT_EQ(r.status, c.out.empty() ? 1 : 0) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.err, c.out.empty() ? "facetdump: cannot read -: Read beyond end of file.\n" : "");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.dat"});
    }
    // A pipe is read as it comes, in stretches: a file of several of them, whole and cut
    // short, reads through a pipe (as "-" and by a name) as it reads as a file.
    ASSERT_EQ(facetgen({"--blocks", "40", "big.dat"}, dir.path()).status, 0);
    const std::string big = readFile(dir / "big.dat");
    ASSERT_GT(big.size(), std::size_t{2} << 20);
    writeFile(dir / "cut.dat", big.substr(0, big.size() - 1000));
    for (const std::string file : {"big.dat", "cut.dat"}) {
        const Result asFile = facetdump({"--summary", file}, dir.path());
        for (const std::string name : {"-", "/dev/stdin"}) {
            SCOPED_TRACE(file + " as " + name);
            const Result piped = facetdump({"--summary", name}, dir.path(), {.stdinBytes = readFile(dir / file)});
            EXPECT_EQ(piped.status, asFile.status);
            EXPECT_TRUE(piped.out == asFile.out);
            std::string err = asFile.err;
            if (const std::size_t at = err.find(file); at != std::string::npos)
                err.replace(at, file.size(), name);
            EXPECT_EQ(piped.err, err);
        }
    }
}

// Memory that runs out ends the run with a message naming what it was reading and status
// 1, on the main thread or on one of the pool's, never through std::terminate or a signal;
// nothing more is written.
TEST(Facetdump, OutOfMemory)
{
#ifdef BUILT_WITH_ASAN
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit gives";
#elif defined(_WIN32)
    GTEST_SKIP() << "the address space limit is set with prlimit";
#else
    TempDir dir;
    // The members' names alone take more than the 64 MiB allowed.
    ASSERT_EQ(facetgen({"--package", "--members", "200000", "--blocks", "0", "many.uop"}, dir.path()).status, 0);
    for (const std::string jobs : {"1", "4"}) {
        SCOPED_TRACE(jobs);
        const Result r = runProgram("/usr/bin/prlimit", {"--as=67108864", FACETDUMP_EXE, "--jobs", jobs, "--no-dump",
                                                         "--summary", "--ids", "IDs.txt", "many.uop"},
                                    dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err.rfind("facetdump: out of memory", 0), 0u) << r.err;
        EXPECT_EQ(r.err.find("terminate"), std::string::npos) << r.err;
        EXPECT_FALSE(fs::exists(dir / "IDs.txt"));
    }
#endif
}

// Bad usage: one line naming the problem and the option, a hint to the help, status 2.
TEST(Facetdump, UsageHelpAndVersion)
{
    TempDir dir;
    writeFile(dir / "a.dat", sample());
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } bad[] = {
        {{}, "PATH is required"},
        {{"--summary"}, "PATH is required"},
        {{"--bogus", "a.dat"}, "unknown option --bogus"},
        {{"-x"}, "unknown option -x"},  // before the missing PATH, which may only follow from it
        {{"a.dat", "--ids"}, "option --ids needs a value"},
        {{"--ids", "", "a.dat"}, "--ids: a name is needed"},
        {{"--jobs", "0", "a.dat"}, "--jobs: Value 0 not in range 1 to 1024"},
        {{"--list", "--extract", "out", "a.dat"}, "--list excludes --extract"},
        // --list and --extract use no option of a run: one given is named, never dropped.
        {{"--list", "a.uop", "--ids", "x.txt"}, "--ids does not go with --list, which only lists the packages' members"},
        {{"--summary", "--list", "a.uop"}, "--summary does not go with --list, which only lists the packages' members"},
        {{"--jobs", "2", "--list", "a.uop"}, "--jobs does not go with --list, which only lists the packages' members"},
        {{"--extract", "out", "--summary", "a.uop"}, "--summary does not go with --extract, which only writes out members"},
        {{"--extract", "out", "a.uop", "--no-dump", "--conflicts", "c.csv"},
         "--no-dump does not go with --extract, which only writes out members"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = facetdump(c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "facetdump: " + c.problem + "\nRun with --help for more information.\n");
        EXPECT_EQ(dir.names(), std::vector<std::string>{"a.dat"});
    }
    Result r = facetdump({"--help"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("--ids"), std::string::npos);
    EXPECT_NE(r.out.find("--summary"), std::string::npos);
    EXPECT_NE(r.out.find("--no-dump"), std::string::npos);
    r = facetdump({"--version"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("1.4"), std::string::npos);
}

// Sums the numbers of the dump lines that start with prefix.
long long sumOf(const std::string& dump, const std::string& prefix)
{
    long long sum = 0;
    std::istringstream in(dump);
    for (std::string line; std::getline(in, line);)
        if (line.rfind(prefix, 0) == 0)
            sum += prefix.back() == ' ' ? std::stoll(line.substr(prefix.size())) : 1;
    return sum;
}

TEST(Facetgen, DeterministicAndCleanThroughFacetdump)
{
    TempDir dir;
    ASSERT_EQ(facetgen({"--blocks", "2", "--seed", "7", "a.dat"}, dir.path()).status, 0);
    ASSERT_EQ(facetgen({"--blocks", "2", "--seed", "7", "b.dat"}, dir.path()).status, 0);
    ASSERT_EQ(facetgen({"--blocks", "2", "--seed", "8", "c.dat"}, dir.path()).status, 0);
    const std::string a = readFile(dir / "a.dat");
    EXPECT_EQ(a, readFile(dir / "b.dat"));
    EXPECT_NE(a, readFile(dir / "c.dat"));

    const Result r = facetdump({"--summary", "--ids", "IDs.txt", "a.dat"}, dir.path());
    ASSERT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    // The totals agree with the dump: one LandTile line per land tile, the static and
    // delimiter totals the sums of the groups' counts.
    const long long land = sumOf(r.out, "LandTile");
    const long long statics = sumOf(r.out, "Type2 = ");
    const long long delimiters = sumOf(r.out, "Type1 = ");
    EXPECT_EQ(land, 2 * 4096);
    EXPECT_GT(statics, 0);
    EXPECT_GT(delimiters, 0);
    const std::string ids = readFile(dir / "IDs.txt");
    const auto pairs = std::count(ids.begin(), ids.end(), '\n') - 1;
    EXPECT_GT(pairs, 50);
    EXPECT_LE(pairs, 300);
    const std::string summary = "2D <-> UOKR IDs : " + std::to_string(pairs) + "\nDelimiters : " +
                                std::to_string(delimiters) + "\nLand Tiles : " + std::to_string(land) +
                                "\nStatic Tiles : " + std::to_string(statics) + "\n";
    ASSERT_GE(r.out.size(), summary.size());
    EXPECT_EQ(r.out.substr(r.out.size() - summary.size()), summary);
    // The last block ends the numbering: 2 blocks of 4096 tiles are X 0 to 127.
    EXPECT_NE(r.out.find("Block X = 127, Y = 63\n"), std::string::npos);
    EXPECT_EQ(r.out.find("Block X = 128,"), std::string::npos);
}

TEST(Facetgen, NoBlocksAndWriteFailures)
{
    TempDir dir;
    // No blocks: the header alone, which reads as a file without records.
    ASSERT_EQ(facetgen({"--blocks", "0", "--seed", "3", "z.dat"}, dir.path()).status, 0);
    EXPECT_EQ(readFile(dir / "z.dat").size(), 3u);
    const Result r = facetdump({"--no-dump", "--summary", "z.dat"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "2D <-> UOKR IDs : 0\nDelimiters : 0\nLand Tiles : 0\nStatic Tiles : 0\n");
#ifndef _WIN32
    // A full device (Linux's /dev/full) is reported, not taken for success.
    for (const char* blocks : {"1", "20"})
        EXPECT_EQ(facetgen({"--blocks", blocks, "/dev/full"}, dir.path()).status, 1) << blocks;
#endif
}

// Bad usage as facetdump reports it; a write that ends early leaves the earlier file; a
// large request says its size first.
TEST(Facetgen, UsageInterruptAndLargeRequests)
{
    TempDir dir;
    const struct {
        std::vector<std::string> args;
        std::string problem;
    } bad[] = {
        {{"--blocks", "x", "a.dat"}, "--blocks: Value x not in range 0 to 1048576"},
        {{"--blocks", "1048577", "a.dat"}, "--blocks: Value 1048577 not in range 0 to 1048576"},
        {{"--bogus", "a.dat"}, "unknown option --bogus"},
        {{}, "OUT is required"},
    };
    for (const auto& c : bad) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = facetgen(c.args, dir.path());
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.err, "facetgen: " + c.problem + "\nRun with --help for more information.\n");
    }
    EXPECT_TRUE(TempDir::namesIn(dir.path()).empty());

#ifndef _WIN32
    // Ended by the file size limit (SIGXFSZ) in the middle of its write.
    writeFile(dir / "a.dat", std::string("earlier"));
    const Result ended =
        runProgram("/usr/bin/prlimit", {"--fsize=65536", FACETGEN_EXE, "--blocks", "20", "a.dat"}, dir.path());
    EXPECT_NE(ended.status, 0);
    EXPECT_EQ(readFile(dir / "a.dat"), "earlier");
    EXPECT_EQ(TempDir::namesIn(dir.path()), std::vector<std::string>{"a.dat"});
#endif

    // Over 1 GB the size comes first; the folder is missing, so nothing is written.
    const struct {
        std::vector<std::string> args;
        std::string said;
    } large[] = {
        {{"--blocks", "1048576", "none/a.dat"}, "facetgen: writing about 75 GB to none/a.dat\n"},
        {{"--blocks", "14000", "none/a.dat"}, ""},
        {{"--package", "--members", "100", "--blocks", "200", "none/a.uop"},
         "facetgen: writing about 1.4 GB of members (before compression) to none/a.uop\n"},
    };
    for (const auto& c : large) {
        SCOPED_TRACE(::testing::PrintToString(c.args));
        const Result r = facetgen(c.args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err.substr(0, r.err.find("facetgen: cannot write")), c.said);
    }
}

}  // namespace
