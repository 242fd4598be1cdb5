// The run as a job: the index its batches replay into a front end's dump equals the one the
// run builds in place, its pairs are each 2D ID's first, its positions only grow, failures
// come back in the result, and a stop ends it at a checkpoint.
#include "dump/run_job.h"

#include "core/package_bytes.h"
#include "facet/package_run.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "fileio/io_error.h"
#include "support/files.h"
#include "support/land_facet.h"

#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

// Each 2D ID's first complete land tile, in the order met.
struct FirstPairs {
    std::vector<dump::NewPair> pairs;
    std::vector<bool> met = std::vector<bool>(0x10000, false);
    void record(const facet::LandTileRecord& r)
    {
        if (r.complete && !met[r.tile.uoGraphic]) {
            met[r.tile.uoGraphic] = true;
            pairs.push_back({r.tile.uoGraphic, r.tile.krGraphic});
        }
    }
    template <class Record>
    void record(const Record&)
    {
    }
};

// Keeps what the job reports, and asks for a stop after stopAfter batches when given.
struct Recorder : dump::RunReporter {
    std::vector<std::pair<std::string, std::uint64_t>> starts;
    std::vector<dump::RunBatch> batches;
    std::atomic<bool>* stop = nullptr;
    std::size_t stopAfter = 0;

    void started(const std::string& name, std::uint64_t size) override { starts.emplace_back(name, size); }
    void batch(dump::RunBatch b) override
    {
        batches.push_back(std::move(b));
        if (stop && batches.size() >= stopAfter)
            *stop = true;
    }
    void replayInto(dump::FileDump& dump) const
    {
        for (const dump::RunBatch& b : batches)
            dump::applyIndex(dump, b.index);
        dump.runEnded();
    }
    std::vector<dump::NewPair> pairs() const
    {
        std::vector<dump::NewPair> all;
        for (const dump::RunBatch& b : batches)
            all.insert(all.end(), b.pairs.begin(), b.pairs.end());
        return all;
    }
    bool positionsGrowUpTo(std::uint64_t size) const
    {
        std::uint64_t last = 0;
        for (const dump::RunBatch& b : batches) {
            if (b.position < last || b.position > size)
                return false;
            last = b.position;
        }
        return true;
    }
};

void expectSameLines(const dump::FileDump& actual, const dump::FileDump& expected)
{
    ASSERT_EQ(actual.size(), expected.size());
    ASSERT_EQ(actual.headings().size(), expected.headings().size());
    for (std::uint64_t n = 0; n < expected.size(); ++n)
        ASSERT_EQ(actual.text(n), expected.text(n)) << "line " << n;
}

dump::RunResult runJob(dump::RunInput input, Recorder& recorder, std::atomic<bool>& stop)
{
    // On a thread of its own, as a front end runs it, where the build has threads.
    dump::RunResult result;
#ifdef VELMIRAK_NO_THREADS
    result = dump::RunJob(std::move(input), recorder, stop).run();
#else
    std::thread worker([&] { result = dump::RunJob(std::move(input), recorder, stop).run(); });
    worker.join();
#endif
    return result;
}

TEST(RunJob, AFilesBatchesReplayTheRunsIndexAndItsFirstPairs)
{
    test_support::TempDir dir;
    std::mt19937 rng(3);
    const std::vector<std::uint8_t> whole = test_support::landFacet(rng, 60000);
    // Whole, and cut inside a record: the lines before the fault stay, the error comes back.
    for (const std::size_t size : {whole.size(), whole.size() / 2 + 3}) {
        SCOPED_TRACE(size);
        const std::string path = (dir / "facet.bin").string();
        test_support::writeFile(path, std::vector<std::uint8_t>(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(size)));

        Recorder recorder;
        std::atomic<bool> stop{false};
        const dump::RunResult result = runJob({dump::RunInput::Kind::File, path, "shown name", {}, 0, {}}, recorder, stop);
        EXPECT_FALSE(result.stopped);

        dump::FileDump expected;
        expected.openFile(path);
        const facet::RunOutcome outcome = dump::indexSource(expected, "shown name");
        EXPECT_EQ(result.totals, outcome.totals);
        EXPECT_EQ(result.error == nullptr, outcome.error == nullptr);
        dump::FileDump replayed;
        replayed.openFile(path);
        recorder.replayInto(replayed);
        expectSameLines(replayed, expected);

        FirstPairs first;
        facet::MemorySource source(std::span<const std::uint8_t>(whole.data(), size));
        (void)facet::readFacet(source, "x", first);
        EXPECT_EQ(recorder.pairs(), first.pairs);
        ASSERT_EQ(recorder.starts.size(), 1u);
        EXPECT_EQ(recorder.starts[0], (std::pair<std::string, std::uint64_t>("shown name", size)));
        EXPECT_TRUE(recorder.positionsGrowUpTo(size));
    }
}

TEST(RunJob, AMissingFileFailsWithoutAStart)
{
    test_support::TempDir dir;
    Recorder recorder;
    std::atomic<bool> stop{false};
    const dump::RunResult result =
        runJob({dump::RunInput::Kind::File, (dir / "none").string(), "none", {}, 0, {}}, recorder, stop);
    ASSERT_TRUE(result.error);
    EXPECT_THROW(std::rethrow_exception(result.error), fileio::IoError);
    EXPECT_TRUE(recorder.starts.empty());
}

// Every member, a member alone, and stops: before the run, and after its first batch.
TEST(RunJob, PackageMembersReplayTheirHeadingsFailuresAndStops)
{
    test_support::TempDir dir;
    std::mt19937 rng(5);
    std::vector<std::vector<std::uint8_t>> data;
    for (std::size_t i = 0; i < 4; ++i) {
        data.push_back(test_support::landFacet(rng, i == 1 ? 300000 : 9000));
        data.back().insert(data.back().end(), {0x5A, 0xA5});  // the pair read after the last record
    }
    using testing_facet::MemberSpec;
    testing_facet::BuiltPackage built = testing_facet::buildPackage(
        {{MemberSpec{data[0], false}, MemberSpec{data[1], true}, MemberSpec{data[2], true}, MemberSpec{data[3], false}}}, 4);
    // The third member's stream damaged half way.
    for (std::size_t k = 0; k < 64; ++k)
        built.bytes[static_cast<std::size_t>(built.data[0][2]) + 2000 + k] ^= 0x55;
    const std::string path = (dir / "Facet0.uop").string();
    test_support::writeFile(path, built.bytes);
    const auto package = std::make_shared<const facet::Package>(facet::readPackage(path));
    std::uint64_t size = 0;
    for (const facet::PackageMember& m : package->members())
        size += m.size;

    // The dump as the run builds it in place.
    dump::FileDump expected;
    expected.openPackage(*package);
    {
        facet::MembersRun run(*package, {}, [&](std::size_t i) { return expected.accessPoints(i); });
        for (std::size_t i = 0; i < package->members().size(); ++i) {
            expected.beginPart(i, facet::memberPath(path, package->members()[i].name));
            dump::IndexView view{expected};
            (void)run.read(i, view);
        }
        expected.runEnded();
    }

    {
        SCOPED_TRACE("all members");
        dump::FileDump replayed;
        replayed.openPackage(*package);
        std::map<std::size_t, std::shared_ptr<facet::AccessPoints>> points;
        for (std::size_t i = 0; i < package->members().size(); ++i)
            if (auto p = replayed.accessPoints(i))
                points[i] = p;
        Recorder recorder;
        std::atomic<bool> stop{false};
        const dump::RunResult result =
            runJob({dump::RunInput::Kind::AllMembers, path, path + "/*", package, 0,
                    [&](std::size_t i) { return points.contains(i) ? points.at(i) : nullptr; }},
                   recorder, stop);
        EXPECT_FALSE(result.error);
        EXPECT_FALSE(result.stopped);
        ASSERT_EQ(result.failedMembers, 1u);
        ASSERT_EQ(result.failures.size(), 1u);
        EXPECT_EQ(result.failures[0].name, facet::memberPath(path, package->members()[2].name));
        ASSERT_EQ(recorder.starts.size(), 1u);
        EXPECT_EQ(recorder.starts[0], (std::pair<std::string, std::uint64_t>(path + "/*", size)));
        EXPECT_TRUE(recorder.positionsGrowUpTo(size));
        EXPECT_EQ(recorder.batches.back().position, size);
        recorder.replayInto(replayed);
        expectSameLines(replayed, expected);
        // The large member's inflate kept its access points for the front end's dump.
        EXPECT_GE(points.at(1)->size(), 2u);
    }
    {
        SCOPED_TRACE("one member");
        Recorder recorder;
        std::atomic<bool> stop{false};
        const std::string name = facet::memberPath(path, package->members()[3].name);
        const dump::RunResult result = runJob({dump::RunInput::Kind::Member, path, name, package, 3, {}}, recorder, stop);
        EXPECT_FALSE(result.error);
        ASSERT_EQ(recorder.starts.size(), 1u);
        EXPECT_EQ(recorder.starts[0], (std::pair<std::string, std::uint64_t>(name, package->members()[3].size)));
        dump::FileDump replayed;
        replayed.openPackage(*package);
        recorder.replayInto(replayed);
        EXPECT_EQ(replayed.size(), expected.size() - expected.headings()[3].line - 1);
        EXPECT_EQ(replayed.text(0), expected.text(expected.headings()[3].line + 1));
    }
    for (const bool before : {true, false}) {
        SCOPED_TRACE(before ? "stopped before the run" : "stopped after a batch");
        Recorder recorder;
        std::atomic<bool> stop{before};
        recorder.stop = &stop;
        recorder.stopAfter = 1;
        const dump::RunResult result = runJob({dump::RunInput::Kind::AllMembers, path, path, package, 0, {}}, recorder, stop);
        EXPECT_TRUE(result.stopped);
        EXPECT_FALSE(result.error);
        dump::FileDump replayed;
        replayed.openPackage(*package);
        recorder.replayInto(replayed);
        EXPECT_LT(replayed.size(), expected.size());
        if (before) {
            EXPECT_EQ(replayed.size(), 0u);
        }
    }
}

}  // namespace

// Members walked side by side report as one run: pairs first met across members in member
// order (a 2D ID an earlier member met is not new, whatever its UOKR ID there), the index
// and totals as a run in place builds them, with a member too large to walk ahead between.
TEST(RunJob, MembersWalkedAheadReportTheirPairsInMemberOrder)
{
    test_support::TempDir dir;
    std::mt19937 rng(11);
    std::vector<std::optional<testing_facet::MemberSpec>> specs;
    for (std::uint8_t m = 0; m < 8; ++m) {
        std::vector<std::uint8_t> data = test_support::landFacet(rng, 9000);
        // Member m's UO graphics' high byte is m or m + 1: half of its 2D IDs met before.
        for (std::size_t o = 3; o + 6 <= data.size(); o += 8)
            data[o + 3] = static_cast<std::uint8_t>(m + data[o + 3] % 2);
        data.insert(data.end(), {0x5A, 0xA5});
        specs.push_back(testing_facet::MemberSpec{std::move(data), true});
    }
    testing_facet::BuiltPackage built = testing_facet::buildPackage({specs}, 8);
    // One claims more than is walked ahead: it is read in place between the others.
    built.setU32(built.entries[0][5] + testing_facet::entry_field::size,
                 static_cast<std::uint32_t>(facet::MembersAhead::largest + 1));
    const std::string path = (dir / "Facet0.uop").string();
    test_support::writeFile(path, built.bytes);
    const auto package = std::make_shared<const facet::Package>(facet::readPackage(path));

    dump::FileDump expected;
    expected.openPackage(*package);
    facet::RunTotals totals;
    std::uint64_t failed = 0;
    FirstPairs first;
    {
        facet::MembersRun run(*package);
        facet::MembersRun pairsRun(*package);
        for (std::size_t i = 0; i < package->members().size(); ++i) {
            (void)pairsRun.read(i, first);
            expected.beginPart(i, facet::memberPath(path, package->members()[i].name));
            dump::IndexView view{expected};
            const facet::RunOutcome outcome = run.read(i, view);
            totals += outcome.totals;
            if (outcome.error)
                ++failed;
        }
        expected.runEnded();
    }

    Recorder recorder;
    std::atomic<bool> stop{false};
    const dump::RunResult result =
        runJob({dump::RunInput::Kind::AllMembers, path, path, package, 0, {}}, recorder, stop);
    EXPECT_FALSE(result.error);
    EXPECT_EQ(result.failedMembers, failed);
    EXPECT_EQ(result.totals, totals);
    EXPECT_EQ(recorder.pairs(), first.pairs);
    dump::FileDump replayed;
    replayed.openPackage(*package);
    recorder.replayInto(replayed);
    expectSameLines(replayed, expected);
}
