// What a run does to its view and when: the order of its steps, the yields, the batch
// updates, and the way out of a failing run (batches ended, file closed).
#include "facet_bytes.h"
#include "recording_view.h"

#include "fileio/platform.h"
#include "idpairs/ids_file.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

using namespace testing_facet;
using Op = RecordingView::Op;
using Ops = std::vector<Op>;

std::vector<std::uint8_t> landTiles(int n)
{
    FacetBytes f;
    f.header(0, 0, 0);
    for (int i = 0; i < n; ++i) {
        if (i == 0)
            f.landBody(0, 1, 2);
        else
            f.land(0, 1, 2);
    }
    if (n > 0)
        f.end();
    return f.bytes;
}

TEST(Run, YieldsBeforeTheRecordsAfterRecord64ThenEvery63AndAtTheEnd)
{
    struct Case {
        int records;
        std::vector<std::uint64_t> yields;
    };
    const Case cases[] = {
        {0, {0, 0}},
        {1, {0, 1}},
        {63, {0, 63}},
        {64, {0, 64, 64}},
        {65, {0, 64, 65}},
        {126, {0, 64, 126}},
        {127, {0, 64, 127, 127}},
        {128, {0, 64, 127, 128}},
        {200, {0, 64, 127, 190, 200}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.records);
        const RunResult r = runBytes(landTiles(c.records));
        ASSERT_FALSE(r.error);
        EXPECT_EQ(r.view.yieldPoints(), c.yields);
    }

    // Records of every kind count alike: 32 land tiles each followed by a static group.
    FacetBytes mixed;
    mixed.header(0, 0, 0).landBody(0, 0, 0).statics({{1, 1, 1}});
    for (int i = 1; i < 40; ++i)
        mixed.land(0, 0, 0).statics({{1, 1, 1}});
    mixed.end();
    const RunResult r = runBytes(mixed.bytes);
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.view.yieldPoints(), (std::vector<std::uint64_t>{0, 64, 80}));

    // The yield after record 64 comes before its pair is read, so it happens even when
    // the file ends there.
    auto cut = landTiles(64);
    cut.resize(cut.size() - 2);
    const RunResult failed = runBytes(cut);
    EXPECT_EQ(failed.error, 100);
    EXPECT_EQ(failed.view.yieldPoints(), (std::vector<std::uint64_t>{0, 64}));
}

TEST(Run, StepsOfACompletedRunInOrder)
{
    const auto bytes = FacetBytes{}.header(0, 5, 0).landBody(0, 3, 168).statics({{1, 1, 1}}).land(0, 9, 7).end().bytes;
    const RunResult r = runBytes(bytes, facet::ByteStream::defaultBlockSize, "dir/facet0_0_1.dat");
    ASSERT_FALSE(r.error);
    EXPECT_EQ(r.view.frame(),
              (Ops{Op::Caption, Op::ProgressMax, Op::ClearDump, Op::ClearList, Op::Yield, Op::BeginDump,
                   Op::BeginList, Op::Caption, Op::Caption, Op::Caption, Op::EndDump, Op::Yield, Op::Sort,
                   Op::EndList}));
    EXPECT_EQ(r.view.texts(Op::Caption), (std::vector<std::string>{"dir/facet0_0_1.dat", "Delimiters : 0",
                                                                   "Land Tiles : 2", "Static Tiles : 1"}));
    EXPECT_EQ(r.view.values(Op::Caption), (std::vector<std::uint64_t>{0, 1, 2, 3}));
    EXPECT_EQ(r.view.values(Op::ProgressMax), std::vector<std::uint64_t>{bytes.size()});
    // After every record, the bytes consumed so far; the last pair comes after the last update.
    EXPECT_EQ(r.view.values(Op::ProgressPosition), (std::vector<std::uint64_t>{9, 18, 26}));
    EXPECT_EQ(r.view.values(Op::ProgressPosition).back(), bytes.size() - 2);
    // Pairs go to the list in file order, each with its land tile's record.
    EXPECT_EQ(r.view.texts(Op::Pair), (std::vector<std::string>{"168 / 3", "7 / 9"}));
    for (std::size_t i = 2; i < r.view.events.size(); ++i) {
        if (r.view.events[i].op == Op::Pair) {
            EXPECT_EQ(r.view.events[i - 2].text, "UOGraphic = " + std::to_string(r.view.events[i].value));
        }
    }
    // Sorted once at the end: 168 before 7.
    ASSERT_EQ(r.view.list.size(), 2u);
    EXPECT_EQ(r.view.list.row(0).twoDId, "168");
}

TEST(Run, FailingRunEndsBothBatchesAndLeavesTheRestUndone)
{
    auto bytes = FacetBytes{}.header(4, 1, 2).landBody(0, 3, 9).land(0, 4, 100).end().bytes;
    bytes.pop_back();  // the last pair is one byte short
    const RunResult r = runBytes(bytes);
    EXPECT_EQ(r.error, 100);
    const Ops frame = r.view.frame();
    const Ops begun{Op::Caption, Op::ProgressMax, Op::ClearDump, Op::ClearList, Op::Yield, Op::BeginDump, Op::BeginList};
    ASSERT_EQ(frame.size(), begun.size() + 2);
    EXPECT_TRUE(std::equal(begun.begin(), begun.end(), frame.begin()));
    // Both batch updates ended once; no totals, no sort.
    const Ops ends(frame.begin() + static_cast<std::ptrdiff_t>(begun.size()), frame.end());
    EXPECT_EQ(std::count(ends.begin(), ends.end(), Op::EndDump), 1);
    EXPECT_EQ(std::count(ends.begin(), ends.end(), Op::EndList), 1);
    // The pairs read before the failure stay in the list, unsorted.
    ASSERT_EQ(r.view.list.size(), 2u);
    EXPECT_EQ(r.view.list.row(0).twoDId, "9");
    EXPECT_EQ(r.view.list.row(1).twoDId, "100");
}

TEST(Run, FailureInTheHeaderBeginsNoBatch)
{
    const RunResult r = runBytes(std::vector<std::uint8_t>{});
    EXPECT_EQ(r.error, 100);
    // The file-name label is set, dump and list are emptied, then the run fails.
    EXPECT_EQ(r.view.frame(), (Ops{Op::Caption, Op::ProgressMax, Op::ClearDump, Op::ClearList}));
    EXPECT_TRUE(r.view.lines().empty());
}

// A source whose reads fail once they reach a given offset, as a disk or a network share might.
class FailingSource final : public facet::BlockSource {
public:
    FailingSource(std::vector<std::uint8_t> bytes, std::uint64_t failFrom, int code)
        : bytes_(std::move(bytes)), memory_(bytes_), failFrom_(failFrom), code_(code)
    {
    }
    std::uint64_t size() override { return bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override
    {
        if (offset + out.size() > failFrom_)
            throw fileio::IoError(code_);
        return memory_.readAt(offset, out);
    }

private:
    std::vector<std::uint8_t> bytes_;
    facet::MemorySource memory_;
    std::uint64_t failFrom_;
    int code_;
};

TEST(Run, OperatingSystemFailureMidwayCarriesItsCode)
{
    const auto bytes = landTiles(20);
    FailingSource source(bytes, 60, 32);
    facet::ByteStream in(source, 16);
    RecordingView view;
    const facet::RunOutcome outcome = facet::readFacet(in, "x", view);
    try {
        outcome.throwIfFailed();
        FAIL() << "the run completed";
    } catch (const fileio::IoError& e) {
        EXPECT_EQ(e.code(), 32);
        EXPECT_STREQ(e.what(), "I/O error 32.");
    }
    // The totals of the land tiles read before the failure come back with it; the one cut
    // short is not counted.
    EXPECT_EQ(outcome.totals.landTiles,
              static_cast<std::uint64_t>(std::count_if(view.landRecords.begin(), view.landRecords.end(),
                                                       [](const facet::LandTileRecord& t) { return t.complete; })));
    EXPECT_GT(outcome.totals.landTiles, 0u);
    // What came before the failing read stays: a strict prefix of the full dump.
    const auto full = runBytes(bytes).lines();
    const auto got = view.lines();
    ASSERT_LT(got.size(), full.size());
    ASSERT_GT(got.size(), 5u);
    EXPECT_TRUE(std::equal(got.begin(), got.end(), full.begin()));
    const Ops frame = view.frame();
    EXPECT_EQ(std::count(frame.begin(), frame.end(), Op::EndDump), 1);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), Op::EndList), 1);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), Op::Sort), 0);
    EXPECT_EQ(std::count(frame.begin(), frame.end(), Op::Caption), 1);
}

// The files, folders and other kernel objects the process holds open.
int openDescriptors()
{
#ifdef _WIN32
    DWORD handles = 0;
    ::GetProcessHandleCount(::GetCurrentProcess(), &handles);
    return static_cast<int>(handles);
#else
    int n = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
        ++n;
    return n;
#endif
}

TEST(RunFile, ReadsAFileAndClosesItAlsoWhenTheRunFails)
{
    TempDir dir;
    const auto good = dir / "good.dat";
    const auto bad = dir / "bad.dat";
    writeFile(good, FacetBytes{}.header(0, 5, 0).landBody(0, 3, 168).end().bytes);
    writeFile(bad, {4, 1, 2, 0, 3, 0, 0, 168, 0});
    // A read-only file reads like any other.
    namespace fs = std::filesystem;
    fs::permissions(good, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);

    const int before = openDescriptors();
    RecordingView view;
    const facet::RunTotals totals = facet::readFacetOrThrow(good.string(), view);
    EXPECT_EQ(totals.landTiles, 1);
    EXPECT_EQ(view.lines().size(), 11u);
    EXPECT_EQ(openDescriptors(), before);

    RecordingView failing;
    try {
        facet::readFacetOrThrow(bad.string(), failing);
        FAIL() << "the run completed";
    } catch (const fileio::IoError& e) {
        EXPECT_EQ(e.code(), 100);
        EXPECT_STREQ(e.what(), "Read beyond end of file.");
    }
    EXPECT_EQ(openDescriptors(), before);
    EXPECT_EQ(failing.lines().size(), 11u);
    fs::permissions(good, fs::perms::owner_write, fs::perm_options::add);  // so that it can be removed
}

TEST(RunFile, OpenFailuresCarryTheirCodesAndLeaveTheViewUntouched)
{
    TempDir dir;
    writeFile(dir / "plain", {0, 0, 0});
    struct Case {
        std::string name;
        int code;
    };
    const Case cases[] = {
        {(dir / "missing.dat").string(), 2},
        {dir.path().string(), 5},                       // a folder where a file was expected
        {(dir / "plain" / "x.dat").string(), 3},        // a path through a file
#ifdef _WIN32
        {(dir / std::string(300, 'n')).string(), 0},    // a name too long: the code depends on the file system
#else
        {(dir / std::string(300, 'n')).string(), 3},    // a name too long
#endif
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.substr(0, 80));
        RecordingView view;
        try {
            facet::readFacetOrThrow(c.name, view);
            ADD_FAILURE() << "the run completed";
        } catch (const fileio::IoError& e) {
            if (c.code != 0) {
                EXPECT_EQ(e.code(), c.code);
            }
        }
        EXPECT_TRUE(view.events.empty());
    }
}

// Names are UTF-8 on every platform, whatever the system's code page holds.
TEST(RunFile, ReadsAndWritesNamesBeyondAscii)
{
    TempDir dir;
    const std::string folder = fileio::utf8Name(dir.path());
    const std::string name = folder + "/mapa-\xC5\x99 caf\xC3\xA9.dat";
    writeFile(fileio::nativePath(name), FacetBytes{}.header(0, 5, 0).landBody(0, 3, 168).end().bytes);
    EXPECT_TRUE(facet::fileExists(name));
    RecordingView view;
    EXPECT_EQ(facet::readFacetOrThrow(name, view).landTiles, 1u);

    idpairs::PairList list;
    list.add(168, 3);
    const std::string ids = folder + "/\xC5\x99/IDs.txt";
    std::filesystem::create_directory(fileio::nativePath(folder + "/\xC5\x99"));
    idpairs::writeIdsFile(ids, list);
    EXPECT_EQ(readFile(fileio::nativePath(ids)), "2D graphics / KR graphics\r\n168 / 3\r\n");
}

#ifdef _WIN32
// Windows reports a file that another program holds without sharing with the system's
// own number, which the C runtime would have folded into "access denied".
TEST(RunFile, FileHeldWithoutSharingGivesTheSystemsCode)
{
    TempDir dir;
    const auto held = dir / "held.dat";
    writeFile(held, FacetBytes{}.header(0, 5, 0).landBody(0, 3, 168).end().bytes);
    const HANDLE h = ::CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    RecordingView view;
    try {
        facet::readFacetOrThrow(fileio::utf8Name(held), view);
        ADD_FAILURE() << "the run completed";
    } catch (const fileio::IoError& e) {
        EXPECT_EQ(e.code(), 32);
        EXPECT_STREQ(e.what(), "I/O error 32.");
    }
    ::CloseHandle(h);
}
#endif

TEST(RunFile, FileExistsAndMissingFileMessage)
{
    TempDir dir;
    writeFile(dir / "a.dat", {});
    EXPECT_TRUE(facet::fileExists((dir / "a.dat").string()));
    EXPECT_FALSE(facet::fileExists((dir / "b.dat").string()));
    EXPECT_FALSE(facet::fileExists(dir.path().string()));
    EXPECT_FALSE(facet::fileExists(""));
    EXPECT_EQ(facet::missingFileMessage("facet0_0_1.dat"), "File : facet0_0_1.dat do not exist!");
    EXPECT_EQ(facet::missingFileMessage(" a b/ "), "File :  a b/  do not exist!");
}

}  // namespace
