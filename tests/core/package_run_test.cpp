// Runs over members of a package whose tables were read once: the members inflated ahead
// (stored, large and damaged ones left to be read in place), and every way of running a
// member from the table read giving the run that naming the member gives.
#include "facet/members_ahead.h"
#include "facet/package_run.h"
#include "facet_bytes.h"
#include "package_bytes.h"
#include "failing_new.h"
#include "recording_view.h"

#include <gtest/gtest.h>

#include <thread>


namespace {

using namespace testing_facet;

// Land tiles of varied IDs and heights, a static group every tenth.
std::vector<std::uint8_t> landFacet(int tiles, std::uint16_t seed)
{
    FacetBytes f;
    f.header(0, 1, 0);
    for (int i = 0; i < tiles; ++i) {
        const auto z = static_cast<std::int8_t>((i * 7 + seed) % 50);
        const auto kr = static_cast<std::uint16_t>(i * 31 + seed);
        const auto uo = static_cast<std::uint16_t>((i * 17) ^ seed);
        if (i == 0)
            f.landBody(z, kr, uo);
        else
            f.land(z, kr, uo);
        if (i % 10 == 9)
            f.statics({{uo, z, kr}});
    }
    return f.end().bytes;
}

// pkg.uop, its members in name order: a stored one, a zlib one, a zlib one larger than
// the run's first block whose data is damaged past it, a zlib one that claims more than
// MembersAhead takes, then (in the second table) a zlib one and one of an unknown method.
struct Fixture {
    TempDir dir;
    std::string package = (dir / "pkg.uop").string();
    std::vector<std::vector<std::uint8_t>> data;

    Fixture()
    {
        for (std::uint16_t i = 0; i < 6; ++i)
            data.push_back(landFacet(i == 2 ? 60000 : 2000, static_cast<std::uint16_t>(i * 1000 + 1)));
        BuiltPackage p = buildPackage({{MemberSpec{data[0], false}, MemberSpec{data[1], true}, MemberSpec{data[2], true},
                                        MemberSpec{data[3], true}},
                                       {MemberSpec{data[4], true}, MemberSpec{data[5], false}}});
        const std::size_t damagedAt = static_cast<std::size_t>(p.data[0][2]) + deflateBytes(data[2]).size() * 4 / 5;
        for (std::size_t i = 0; i < 4; ++i)
            p.bytes[damagedAt + i] ^= 0x5A;
        p.setU32(p.entries[0][3] + entry_field::size, static_cast<std::uint32_t>(facet::MembersAhead::largest + 1));
        p.setU16(p.entries[1][1] + entry_field::method, 7);
        writeFile(dir / "pkg.uop", p.bytes);
    }
};

TEST(PackageRun, MembersAheadHandsOutOnlyZlibMembersInflatedWhole)
{
    Fixture f;
    const facet::Package package = facet::readPackage(f.package);
    ASSERT_EQ(package.members().size(), 6u);
    // Taken in order, with a waiting hook and without one.
    for (const bool hook : {false, true}) {
        SCOPED_TRACE(hook);
        int waits = 0;
        facet::MembersAhead ahead(package, hook ? std::function<void()>([&] { ++waits; }) : nullptr);
        const std::optional<std::vector<std::uint8_t>> expected[] = {
            std::nullopt,  // stored: read in place
            f.data[1],
            std::nullopt,  // damaged: read in place, to its fault
            std::nullopt,  // larger than the limit
            f.data[4],
            std::nullopt,  // unknown method
        };
        for (std::size_t i = 0; i < 6; ++i)
            EXPECT_EQ(ahead.take(i), expected[i]) << package.members()[i].name;
    }
}

// What a run did to its view and how it ended.
struct Ran {
    std::vector<std::string> lines;
    std::vector<RecordingView::Op> frame;
    facet::RunTotals totals;
    std::string error;

    Ran(const RecordingView& view, const facet::RunOutcome& outcome)
        : lines(view.lines()), frame(view.frame()), totals(outcome.totals)
    {
        try {
            outcome.throwIfFailed();
        } catch (const std::exception& e) {
            error = e.what();
        }
    }
    friend bool operator==(const Ran&, const Ran&) = default;
};

// Memory that runs out while members are inflated ahead (both zlib members of that size)
// reaches the run's thread, which reads them in place: each run as the member's alone.
TEST(PackageRun, MemoryRunningOutAheadReadsTheMemberInPlace)
{
#ifdef VELMIRAK_NO_THREADS
    GTEST_SKIP() << "without threads members are inflated on the run's own thread";
#endif
    Fixture f;
    const facet::Package package = facet::readPackage(f.package);
    // A member is inflated on a worker, or on the taking thread when no worker has started
    // on it yet: memory runs out on every thread here.
    testing_facet::sparedThread = std::thread::id{};
    testing_facet::failingSize = package.members()[1].size;
    struct Reset {
        ~Reset() { testing_facet::failingSize = 0; }
    } reset;
    {
        facet::MembersAhead ahead(package);
        for (std::size_t i = 0; i < package.members().size(); ++i)
            EXPECT_EQ(ahead.take(i), std::nullopt) << i;
    }
    // The run reads such members in place, on its own thread, where memory is to be had.
    testing_facet::sparedThread = std::this_thread::get_id();
    facet::MembersRun all(package);
    for (std::size_t i = 0; i < package.members().size(); ++i) {
        const std::string name = facet::memberPath(f.package, package.members()[i].name);
        RecordingView inTurn, alone;
        EXPECT_EQ(Ran(inTurn, all.read(i, inTurn)), Ran(alone, facet::readMember(package, package.members()[i], name, alone)))
            << name;
    }
}

TEST(PackageRun, MembersRunFromTheTableAsTheirNamesRunThem)
{
    Fixture f;
    const facet::Package package = facet::readPackage(f.package);
    facet::MembersRun all(package, [] {});
    const char* const errors[] = {
        nullptr,
        nullptr,
        "damaged member pkg_0_2.dat: ",
        "damaged member pkg_0_3.dat: it inflates to",
        nullptr,
        "damaged member pkg_1_1.dat: its method 7 is unknown",
    };
    for (std::size_t i = 0; i < package.members().size(); ++i) {
        const std::string name = facet::memberPath(f.package, package.members()[i].name);
        SCOPED_TRACE(name);
        RecordingView byName, inTurn, fromTable, typed;
        const Ran expected(byName, facet::readFacet(name, byName));
        EXPECT_EQ(Ran(inTurn, all.read(i, inTurn)), expected);
        EXPECT_EQ(Ran(fromTable, facet::readMember(package, package.members()[i], name, fromTable)), expected);
        EXPECT_EQ(Ran(typed, facet::readFacet(facet::resolveInput(name), typed)), expected);
        // The damaged member's records up to the fault; none of the one that cannot be opened.
        if (i == 2) {
            EXPECT_GT(expected.totals.landTiles, 0u);
        }
        if (i == 5) {
            EXPECT_TRUE(byName.events.empty());
        }

        if (!errors[i]) {
            EXPECT_EQ(expected.error, "");
            EXPECT_EQ(expected.totals.landTiles, 2000u);
        } else {
            EXPECT_NE(expected.error.find(errors[i]), std::string::npos) << expected.error;
        }
    }
    all.close();
}

}  // namespace
