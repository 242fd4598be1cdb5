// The pieces behind the many-files front end: the ordered output under parallel writers,
// the tile map's colours, and CSV quoting.
#include "cli/file_list.h"
#include "cli/merge.h"
#include "cli/multi_run.h"
#include "package_bytes.h"
#include "facet_bytes.h"
#include "cli/ordered_output.h"
#include "picture/picture.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

// The folder of the files that stand for standard output and error, one for the test
// program: each test process has its own names.
const test_support::TempDir& scratchDir()
{
    static const test_support::TempDir dir;
    return dir;
}

test_support::ScratchFile scratch(const std::string& name)
{
    return test_support::ScratchFile(scratchDir() / name);
}

// Files finish in reverse order, each in many small writes, with a bound so small that
// every file but the next in order must wait: the output is still in file order, and
// each file's error follows its own output.
TEST(OrderedOutput, BytesAndErrorsInFileOrderWhateverTheThreadsDo)
{
    const test_support::ScratchFile out = scratch("out");
    const test_support::ScratchFile err = scratch("err");
    constexpr std::size_t files = 6;
    {
        cli::OrderedOutput ordered(files, out.get(), err.get(), 8);
        std::vector<std::thread> threads;
        for (std::size_t i = files; i-- > 0;) {
            threads.emplace_back([&ordered, i] {
                for (int part = 0; part < 50; ++part) {
                    const std::string s = std::to_string(i) + ":" + std::to_string(part) + "\n";
                    ordered.write(i, s.data(), s.size());
                }
                ordered.finish(i, i % 2 ? "error " + std::to_string(i) : std::string());
            });
        }
        for (std::thread& t : threads)
            t.join();
        EXPECT_TRUE(ordered.outOk());
    }
    std::string expected;
    for (std::size_t i = 0; i < files; ++i)
        for (int part = 0; part < 50; ++part)
            expected += std::to_string(i) + ":" + std::to_string(part) + "\n";
    EXPECT_EQ(out.contents(), expected);
    EXPECT_EQ(err.contents(), "error 1\nerror 3\nerror 5\n");
}

// A file that is not next in order keeps its bytes only up to the bound; a write past it
// waits for the file's turn, so that a slow first file cannot make the others hold their
// whole output in memory.
TEST(OrderedOutput, AFileWaitsForItsTurnInsteadOfKeepingMoreThanTheBound)
{
    const test_support::ScratchFile out = scratch("out");
    const test_support::ScratchFile err = scratch("err");
    {
        cli::OrderedOutput ordered(2, out.get(), err.get(), 16);
        std::atomic<int> written{0};
        std::thread second([&] {
            for (const char* chunk : {"1:first-10\n", "1:second-9\n", "1:third-9\n"}) {
                ordered.write(1, chunk, std::strlen(chunk));
                ++written;
            }
            ordered.finish(1, {});
        });
        // The first chunk fits the bound; the second must wait while file 0 is unfinished.
        for (int i = 0; i < 30 && written < 3; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(written, 1);
        ordered.write(0, "0\n", 2);
        ordered.finish(0, {});
        second.join();
        EXPECT_EQ(written, 3);
    }
    EXPECT_EQ(out.contents(), "0\n1:first-10\n1:second-9\n1:third-9\n");
}

double distance(picture::Rgb a, picture::Rgb b)
{
    const auto d = [](std::uint8_t x, std::uint8_t y) { return static_cast<double>(x) - static_cast<double>(y); };
    return std::sqrt(d(a.r, b.r) * d(a.r, b.r) + d(a.g, b.g) * d(a.g, b.g) + d(a.b, b.b) * d(a.b, b.b));
}

// Neighbouring 2D IDs (often variants of one ground) must not look alike.
TEST(TileColour, NeighbouringIdsFarApart)
{
    double nearest = 1e9;
    for (std::uint32_t id = 0; id < 65535; ++id)
        nearest = std::min(nearest, distance(picture::tileColour(static_cast<std::uint16_t>(id)),
                                             picture::tileColour(static_cast<std::uint16_t>(id + 1))));
    EXPECT_GT(nearest, 100.0);
}

TEST(Csv, FieldsQuotedOnlyWhenNeeded)
{
    const std::pair<std::string, std::string> cases[] = {
        {"maps/facet0_0_1.dat", "maps/facet0_0_1.dat"},
        {"a,b.dat", "\"a,b.dat\""},
        {"say \"hi\".dat", "\"say \"\"hi\"\".dat\""},
        {"line\nbreak.dat", "\"line\nbreak.dat\""},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(cli::csvField(in), out) << in;
}

}  // namespace

#include "cli/collect_view.h"
#include "cli/input_output.h"
#include "facet/byte_stream.h"
#include "facet/run.h"

#include <random>

namespace {

// The command line's view told every record's position, as a view that does not ask for
// less: the reference for the runs that are told it now and then.
class EveryRecordView {
public:
    explicit EveryRecordView(cli::CollectView& view) : view_(view) {}
    template <class Record>
    void record(const Record& r)
    {
        view_.record(r);
    }
    void progress(std::uint64_t position) { view_.progress(position); }

private:
    cli::CollectView& view_;
};

struct RunResult {
    std::string dump;
    facet::RunTotals totals;
    std::string error;
    std::vector<cli::PairStat> pairs;
    std::size_t distinct = 0;
    std::vector<cli::TilePixel> tiles;
    std::uint64_t bytesRead = 0;
};

// Runs the bytes through the command line's view, wrapped as Wrap, the stream reading
// blocks of blockSize bytes.
template <class Wrap>
RunResult runWith(const std::vector<std::uint8_t>& bytes, bool dump, std::size_t blockSize)
{
    const test_support::ScratchFile sink = scratch("dump");
    RunResult result;
    {
        cli::OrderedOutput out(1, sink.get(), stderr);
        std::atomic<std::uint64_t> read{0};
        cli::CollectView view(dump ? &out : nullptr, 0, {dump, true, true}, &read);
        Wrap wrapped(view);
        facet::MemorySource source(bytes);
        facet::ByteStream in(source, blockSize);
        const facet::RunOutcome run = facet::readFacet(in, "f", wrapped);
        view.flush();
        view.reportProgress();
        out.finish(0, {});
        result.totals = run.totals;
        try {
            run.throwIfFailed();
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        result.distinct = view.distinctTwoD();
        result.pairs = view.takePairs();
        result.tiles = view.takeTiles();
        result.bytesRead = read.load();
    }
    result.dump = sink.contents();
    return result;
}

void expectSame(const RunResult& a, const RunResult& b, const std::string& what)
{
    EXPECT_EQ(a.dump, b.dump) << what;
    EXPECT_EQ(a.totals, b.totals) << what;
    EXPECT_EQ(a.error, b.error) << what;
    EXPECT_EQ(a.distinct, b.distinct) << what;
    ASSERT_EQ(a.pairs.size(), b.pairs.size()) << what;
    for (std::size_t i = 0; i < a.pairs.size(); ++i) {
        EXPECT_EQ(a.pairs[i].twoD, b.pairs[i].twoD) << what;
        EXPECT_EQ(a.pairs[i].uokr, b.pairs[i].uokr) << what;
        EXPECT_EQ(a.pairs[i].landTiles, b.pairs[i].landTiles) << what;
        EXPECT_EQ(a.pairs[i].firstOffset, b.pairs[i].firstOffset) << what;
    }
    ASSERT_EQ(a.tiles.size(), b.tiles.size()) << what;
    for (std::size_t i = 0; i < a.tiles.size(); ++i)
        EXPECT_TRUE(std::memcmp(&a.tiles[i], &b.tiles[i], sizeof a.tiles[i]) == 0) << what;
    EXPECT_EQ(a.bytesRead, b.bytesRead) << what;
}

// Bytes handed out as a pipe hands them: pieces of random sizes, and a failed read at
// failAt when that lies within them.
class PipeOf {
public:
    PipeOf(const std::vector<std::uint8_t>& bytes, unsigned seed, std::size_t failAt = ~std::size_t{0})
        : bytes_(bytes), rng_(seed), failAt_(failAt)
    {
    }
    std::size_t read(std::span<std::uint8_t> out)
    {
        if (at_ >= failAt_)
            throw fileio::IoError(fileio::io_code::OtherBase + 5);
        const std::size_t n = std::min({out.size(), bytes_.size() - at_, failAt_ - at_, std::size_t{1} + rng_() % 300});
        if (n > 0)
            std::memcpy(out.data(), bytes_.data() + at_, n);
        at_ += n;
        return n;
    }

private:
    const std::vector<std::uint8_t>& bytes_;
    std::mt19937 rng_;
    std::size_t at_ = 0;
    std::size_t failAt_;
};

// Runs the bytes through the command line's view as a file read as it comes, in
// stretches of about every bytes.
RunResult runSequential(bool dump, std::uint64_t every, PipeOf pipe)
{
    const test_support::ScratchFile sink = scratch("dump");
    RunResult result;
    {
        cli::OrderedOutput out(1, sink.get(), stderr);
        std::atomic<std::uint64_t> read{0};
        cli::CollectView view(dump ? &out : nullptr, 0, {dump, true, true}, &read);
        facet::RunOutcome run;
        if (dump) {
            run = cli::readSequential(pipe, view, every);
        } else {
            cli::PairsOnlyView pairs(view);
            run = cli::readSequential(pipe, pairs, every);
        }
        view.flush();
        view.reportProgress();
        out.finish(0, {});
        result.totals = run.totals;
        try {
            run.throwIfFailed();
        } catch (const std::exception& e) {
            result.error = e.what();
        }
        result.distinct = view.distinctTwoD();
        result.pairs = view.takePairs();
        result.tiles = view.takeTiles();
        result.bytesRead = read.load();
    }
    result.dump = sink.contents();
    return result;
}

// A file of every record kind, groups of many sizes, 2D IDs that come with more than one
// UOKR ID.
std::vector<std::uint8_t> mixedFile(unsigned records, unsigned seed)
{
    std::mt19937 rng(seed);
    const auto byte = [&] { return static_cast<std::uint8_t>(rng()); };
    std::vector<std::uint8_t> b{byte(), byte(), byte()};
    const auto land = [&] {
        b.insert(b.end(), {byte(), byte(), static_cast<std::uint8_t>(rng() % 3), 0, static_cast<std::uint8_t>(rng() % 5),
                           byte()});
    };
    land();
    for (unsigned r = 0; r < records; ++r) {
        const auto kind = static_cast<unsigned>(rng() % 6);
        if (kind == 0) {
            const auto n = static_cast<std::uint8_t>(rng() % 40 + 1);
            b.insert(b.end(), {n, byte()});  // the second byte is the first direction
            b.resize(b.size() + 6u * n - 2u, 0xEE);
            for (std::size_t i = b.size() - (6u * n - 2u); i < b.size(); ++i)
                b[i] = byte();
        } else if (kind == 1) {
            const auto n = static_cast<std::uint8_t>(rng() % 60 + 1);
            b.insert(b.end(), {0, n});
            for (unsigned i = 0; i < 9u * n - 2u; ++i)
                b.push_back(byte());
        } else {
            b.insert(b.end(), {0, 0});
            land();
        }
    }
    b.insert(b.end(), {byte(), byte()});
    return b;
}

// A run that is told its position now and then, and one that makes no dump and passes
// over the groups' entries, give what a run told every record's position gives: the dump,
// totals, error, pairs with their counts and first offsets, pictures and bytes read, for
// files whole, cut at every length, and random, with blocks small enough that records
// straddle them everywhere.
TEST(CoarseRun, SameAsEveryRecord)
{
    const std::vector<std::uint8_t> mixed = mixedFile(200, 3);
    ASSERT_EQ(runWith<EveryRecordView>(mixed, true, 4096).error, "");
    std::vector<std::vector<std::uint8_t>> files;
    for (std::size_t n = 0; n <= mixed.size(); n += (n < 600 ? 1 : 37))
        files.emplace_back(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(n));
    files.push_back(mixed);
    std::mt19937 rng(11);
    for (int k = 0; k < 20; ++k) {
        std::vector<std::uint8_t> random(static_cast<std::size_t>(rng() % 5000));
        for (auto& v : random)
            v = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);  // mostly land tiles
        files.push_back(random);
    }
    for (std::size_t i = 0; i < files.size(); ++i) {
        for (const std::size_t block : {std::size_t{1} << 20, std::size_t{97}, std::size_t{16}}) {
            const std::string what = "file " + std::to_string(i) + ", block " + std::to_string(block);
            const RunResult reference = runWith<EveryRecordView>(files[i], true, block);
            expectSame(runWith<cli::CollectView&>(files[i], true, block), reference, what + ", dump");
            RunResult noDump = reference;
            noDump.dump.clear();
            expectSame(runWith<cli::PairsOnlyView>(files[i], false, block), noDump, what + ", no dump");
        }
    }
}

}  // namespace

#include "cli/multi_run.h"

namespace {

struct FilesResult {
    std::string out;
    std::string err;
    std::vector<cli::FileOutcome> outcomes;
};

template <class Files>
FilesResult readWith(const Files& files, std::size_t count, cli::ReadOptions options)
{
    const test_support::ScratchFile out = scratch("out");
    const test_support::ScratchFile err = scratch("err");
    FilesResult result;
    {
        cli::OrderedOutput ordered(count, out.get(), err.get());
        result.outcomes = cli::readFiles(files, options, ordered);
    }
    result.out = out.contents();
    result.err = err.contents();
    return result;
}

FilesResult readWith(const std::vector<std::string>& files, cli::ReadOptions options)
{
    return readWith(files, files.size(), options);
}

FilesResult readWith(const cli::FileList& list, cli::ReadOptions options)
{
    return readWith(list, list.files.size(), options);
}

void expectSameFiles(const FilesResult& many, const FilesResult& one, bool everyPair, const std::string& what)
{
    EXPECT_EQ(many.out, one.out) << what;
    EXPECT_EQ(many.err, one.err) << what;
    ASSERT_EQ(many.outcomes.size(), one.outcomes.size());
    for (std::size_t i = 0; i < one.outcomes.size(); ++i) {
        const cli::FileOutcome& a = many.outcomes[i];
        const cli::FileOutcome& b = one.outcomes[i];
        EXPECT_EQ(a.name, b.name) << what;
        EXPECT_EQ(a.completed, b.completed) << what;
        EXPECT_EQ(a.totals, b.totals) << what;
        ASSERT_EQ(a.pairs.size(), b.pairs.size()) << what;
        for (std::size_t k = 0; k < a.pairs.size(); ++k) {
            EXPECT_EQ(a.pairs[k].twoD, b.pairs[k].twoD) << what;
            EXPECT_EQ(a.pairs[k].uokr, b.pairs[k].uokr) << what;
            EXPECT_EQ(a.pairs[k].firstOffset, b.pairs[k].firstOffset) << what;
            if (everyPair) {
                EXPECT_EQ(a.pairs[k].landTiles, b.pairs[k].landTiles) << what;
            }
        }
        ASSERT_EQ(a.tiles.size(), b.tiles.size()) << what;
        for (std::size_t k = 0; k < a.tiles.size(); ++k)
            EXPECT_TRUE(std::memcmp(&a.tiles[k], &b.tiles[k], sizeof a.tiles[k]) == 0) << what;
    }
}

// One file read in ranges over several threads gives what one thread gives: standard
// output and error, completion, totals, pairs (every pair with its count and first
// offset, the first UOKR ID of each 2D ID) and pictures. The ranges are made a few dozen
// bytes long, so that a small file splits many times: files whole, cut at every length
// (so at and inside every kind of record), random, empty, one byte, and several files.
TEST(SplitRun, SameAsOneThread)
{
    test_support::TempDir dir;
    const std::vector<std::uint8_t> mixed = mixedFile(120, 5);
    std::vector<std::vector<std::uint8_t>> contents{{}, {7}, mixed};
    for (std::size_t n = 2; n < mixed.size(); n += (n < 400 ? 1 : 29))
        contents.emplace_back(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(n));
    std::mt19937 rng(17);
    for (int k = 0; k < 8; ++k) {
        std::vector<std::uint8_t> random(static_cast<std::size_t>(rng() % 3000));
        for (auto& v : random)
            v = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);
        contents.push_back(random);
    }
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < contents.size(); ++i) {
        paths.push_back((dir / ("f" + std::to_string(i) + ".dat")).string());
        test_support::writeFile(paths.back(), contents[i]);
    }
    std::vector<std::vector<std::string>> runs;
    for (const std::string& p : paths)
        runs.push_back({p});
    runs.push_back({paths[2], paths[3], paths[2]});

    for (const bool dump : {true, false}) {
        for (const std::vector<std::string>& files : runs) {
            cli::ReadOptions options;
            options.dump = dump;
            options.summary = true;
            options.everyPair = dump;  // each kind of pair list once
            options.keepTiles = true;
            options.rangeBytes = 40;
            options.jobs = 1;
            const FilesResult one = readWith(files, options);
            for (const unsigned jobs : {2u, 3u}) {
                options.jobs = jobs;
                expectSameFiles(readWith(files, options), one, options.everyPair,
                                files.front() + ", jobs " + std::to_string(jobs));
            }
        }
    }
}

// A package's members over several jobs (each member in memory, split in ranges, a few
// members at once) give what one job gives: members zlib-compressed and stored, cut inside
// a record, empty, of one byte, and one whose compressed bytes are damaged (read in place,
// it meets its fault exactly as alone).
TEST(PackageRun, MembersOverSeveralJobsAsOverOne)
{
    const std::vector<std::uint8_t> mixed = mixedFile(300, 9);
    const std::vector<std::uint8_t> cut(mixed.begin(), mixed.begin() + static_cast<std::ptrdiff_t>(mixed.size() * 2 / 3));
    std::vector<std::uint8_t> random(4000);
    std::mt19937 rng(23);
    for (auto& v : random)
        v = static_cast<std::uint8_t>(rng() % 4 == 0 ? rng() : 0);
    const std::vector<std::optional<testing_facet::MemberSpec>> some{
        testing_facet::MemberSpec{mixed, true},  testing_facet::MemberSpec{cut, false},
        testing_facet::MemberSpec{random, true}, testing_facet::MemberSpec{{}, true},
        testing_facet::MemberSpec{{7}, false},   testing_facet::MemberSpec{mixed, true},
        testing_facet::MemberSpec{cut, true},    testing_facet::MemberSpec{mixed, false},
    };
    // More members than the pool has workers, so that members read late take the buffers
    // of members done, larger and smaller than themselves.
    std::vector<std::optional<testing_facet::MemberSpec>> slots;
    while (slots.size() < 4 * some.size())
        slots.insert(slots.end(), some.begin(), some.end());
    testing_facet::BuiltPackage package = testing_facet::buildPackage({slots}, static_cast<std::uint32_t>(slots.size()));
    // The sixth member's compressed bytes damaged halfway.
    package.bytes[package.data[0][5] + 200] ^= 0x5A;
    const test_support::TempDir dir;
    const std::filesystem::path path = dir.path() / "facet0.uop";
    test_support::writeFile(path, package.bytes);
    const cli::FileList list = cli::collectFiles(std::vector<std::string>{path.string()});
    ASSERT_EQ(list.files.size(), slots.size());

    cli::ReadOptions options;
    options.summary = true;
    options.headings = true;
    options.everyPair = true;
    options.keepTiles = true;
    options.rangeBytes = 40;
    options.jobs = 1;
    const FilesResult one = readWith(list, options);
    EXPECT_NE(one.err, "");  // the damaged member says so
    for (const unsigned jobs : {2u, 8u, 16u}) {
        options.jobs = jobs;
        expectSameFiles(readWith(list, options), one, true, "jobs " + std::to_string(jobs));
    }
}

// The members of a package are read through the tables read once when its name was
// resolved, not through the tables read again for each member (which made the time grow
// with the square of the members). The package's header is damaged on disk after the
// names are resolved: every one of 2,000 members still reads, and as its own file would.
TEST(PackageRun, MembersReadThroughTheTablesReadOnce)
{
    constexpr std::size_t count = 2000;
    std::vector<std::vector<std::optional<testing_facet::MemberSpec>>> tables(count / 100);
    for (std::size_t k = 0; k < count; ++k) {
        const auto tile = static_cast<std::uint16_t>(k + 1);
        tables[k / 100].push_back(testing_facet::MemberSpec{
            testing_facet::FacetBytes{}.header(0, 0, 0).landBody(1, tile, tile).land(2, 7, tile).end().bytes,
            k % 2 == 0});
    }
    testing_facet::BuiltPackage package = testing_facet::buildPackage(tables, 100);
    const test_support::TempDir dir;
    const std::filesystem::path path = dir.path() / "facet0.uop";
    test_support::writeFile(path, package.bytes);

    const cli::FileList list = cli::collectFiles(std::vector<std::string>{path.string()});
    ASSERT_EQ(list.files.size(), count);
    ASSERT_TRUE(list.problems.empty());
    package.bytes[0] = 'X';  // no package any more to a reader of its tables
    test_support::writeFile(path, package.bytes);
    ASSERT_NE(cli::collectFiles(std::vector<std::string>{path.string()}).problems.size(), 0u);

    const test_support::ScratchFile out = scratch("out");
    const test_support::ScratchFile err = scratch("err");
    cli::ReadOptions options;
    options.dump = false;
    options.jobs = 3;
    std::vector<cli::FileOutcome> outcomes;
    {
        cli::OrderedOutput ordered(list.files.size(), out.get(), err.get());
        outcomes = cli::readFiles(list, options, ordered);
    }
    EXPECT_EQ(err.contents(), "");
    ASSERT_EQ(outcomes.size(), count);
    std::vector<bool> seen(count + 1);
    for (const cli::FileOutcome& o : outcomes) {
        SCOPED_TRACE(o.name);
        EXPECT_TRUE(o.completed);
        EXPECT_EQ(o.totals.landTiles, 2u);
        ASSERT_EQ(o.pairs.size(), 1u);  // the second tile's 2D ID was met first
        EXPECT_EQ(o.pairs[0].twoD, o.pairs[0].uokr);
        seen[o.pairs[0].twoD] = true;
    }
    EXPECT_EQ(std::count(seen.begin(), seen.end(), true), static_cast<long>(count));
}

// A file read as it comes, in stretches, gives what the whole file read at once gives:
// the file whole and cut at many lengths (inside records of every kind), stretches from a
// few bytes on, with and without a dump. A read that fails ends the run with its own
// error, after the records before it.
TEST(SequentialRun, SameAsTheWholeFile)
{
    const std::vector<std::uint8_t> whole = mixedFile(400, 11);
    std::vector<std::size_t> lengths{0, 1, 2, 3, 4, 9, whole.size()};
    for (std::size_t n = 5; n < whole.size(); n += 97)
        lengths.push_back(n);
    for (const std::size_t length : lengths) {
        const std::vector<std::uint8_t> bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(length));
        for (const bool dump : {true, false}) {
            const RunResult expected = runWith<EveryRecordView>(bytes, dump, facet::ByteStream::defaultBlockSize);
            for (const std::uint64_t every : {1ull, 64ull, 1000ull, 1ull << 20}) {
                const std::string what = std::to_string(length) + " bytes, every " + std::to_string(every) +
                                         (dump ? "" : ", no dump");
                expectSame(runSequential(dump, every, PipeOf(bytes, static_cast<unsigned>(length))), expected,
                           what);
            }
        }
    }
    // A failed read: the records before it are read, and the error is the read's.
    const RunResult failed = runSequential(true, 64, PipeOf(whole, 1, 3000));
    EXPECT_EQ(failed.error, fileio::IoError(fileio::io_code::OtherBase + 5).what());
    EXPECT_GT(failed.totals.landTiles, 0u);
    EXPECT_EQ(failed.dump.substr(0, failed.dump.size() / 2),
              runWith<EveryRecordView>(whole, true, facet::ByteStream::defaultBlockSize).dump.substr(0, failed.dump.size() / 2));
}

}  // namespace
