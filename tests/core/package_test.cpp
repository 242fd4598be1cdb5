// The package container: the listing of a generated package, each member read equal to
// its unpacked file, reads that go back inside a zlib member, every kind of damage, and
// names of the form PKG.uop/NAME, and what a name typed or given stands for.
#include "facet/package.h"
#include "facet/resolve.h"
#include "facet_bytes.h"
#include "package_bytes.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <numeric>

namespace {

using namespace testing_facet;
using facet::Package;
using facet::PackageError;

// The span only views the string's bytes, so the string has to outlive the span; a temporary
// string passed here would leave it dangling once the statement ends.
std::span<const std::uint8_t> spanOf(const std::string& s)
{
    return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Reads a whole source through a byte stream of the given block size, in pieces of
// up to 16 bytes, stepping back one byte now and then as the run does.
std::string readThrough(facet::BlockSource& source, std::size_t blockSize)
{
    // Pieces grow from 1 to 16 bytes and start again at 1. The longest piece equals the smallest
    // block size the tests pass, 16, so a piece can start in one block and end in the next but
    // never needs more than two.
    facet::ByteStream in(source, blockSize);
    std::string out;
    std::size_t n = 1;
    while (!in.eof()) {
        // The piece is cut to what is left: with n at 10 and 4 bytes remaining, 4 are read. The
        // loop has already checked that at least one byte remains, so take is never zero.
        const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, in.size() - in.pos()));
        const std::uint8_t* p = in.read(take);
        out.append(reinterpret_cast<const char*>(p), take);
        // With n at 3, 6, 9, 12 or 15 the last byte is given back and dropped from the output, so
        // the next piece must deliver it again. A full cycle of 16 pieces reads 136 bytes and
        // keeps 131. A stream that loses or doubles a byte on stepping back gives a string unlike
        // the expected one. A one-byte piece is not given back, so every round moves forward.
        if (take > 1 && n % 3 == 0) {
            in.stepBack(1);
            out.pop_back();
        }
        n = n % 16 + 1;
    }
    return out;
}

TEST(Package, GeneratedPackageListsItsMembersAndEachReadsAsItsUnpackedFile)
{
    TempDir dir;
    {
        const Result made = facetgen({"--package", "--members", "7", "--blocks", "1", "--seed", "7", "facet3.uop"}, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    const std::string packageBytes = readFile(dir / "facet3.uop");
    facet::MemorySource source(spanOf(packageBytes));
    // The name only has to look like a path, since the bytes come from the source. Member names
    // are made from its file name without folder and extension, plus table and slot:
    // maps/facet3.uop, table 1, slot 2 gives facet3_1_2.dat.
    const Package package(source, "maps/facet3.uop");

    // Tables of 3, the first slot empty: 7 members over 3 tables.
    struct Listed {
        std::string name;
        std::uint32_t table, index;
        const char* method;
    };
    // In listing order the methods alternate, zlib for even k and stored for odd k, so both kinds
    // are read back below. The slot numbers count the empty slot too, which is why the first
    // member is 0_1 and not 0_0.
    const Listed expected[] = {
        {"facet3_0_1.dat", 0, 1, "zlib"},   {"facet3_0_2.dat", 0, 2, "stored"}, {"facet3_1_0.dat", 1, 0, "zlib"},
        {"facet3_1_1.dat", 1, 1, "stored"}, {"facet3_1_2.dat", 1, 2, "zlib"},   {"facet3_2_0.dat", 2, 0, "stored"},
        {"facet3_2_1.dat", 2, 1, "zlib"},
    };
    ASSERT_EQ(package.members().size(), std::size(expected));
    EXPECT_EQ(package.version(), 5u);
    for (std::size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(expected[k].name);
        const facet::PackageMember& m = package.members()[k];
        EXPECT_EQ(m.name, expected[k].name);
        EXPECT_EQ(m.table, expected[k].table);
        EXPECT_EQ(m.index, expected[k].index);
        EXPECT_EQ(facet::methodName(m.method), expected[k].method);
        EXPECT_EQ(facet::hashText(m.hash).size(), 16u);

        // The k-th member is the file facetgen writes for seed + k.
        const std::string file = "m" + std::to_string(k) + ".dat";
        {
            const Result made = facetgen({"--blocks", "1", "--seed", std::to_string(7 + k), file}, dir.path());
            ASSERT_EQ(made.status, 0) << made.err;
        }
        const std::string unpacked = readFile(dir / file);
        EXPECT_EQ(m.size, unpacked.size());
        // The member is opened anew for every block size, so no read position carries over. A
        // block size of 16 puts block borders under nearly every piece, 1000 is no multiple of 16,
        // and the default is the stream's own block size.
        for (std::size_t blockSize : {std::size_t{16}, std::size_t{1000}, facet::ByteStream::defaultBlockSize}) {
            const auto member = package.open(source, m);
            EXPECT_EQ(member->size(), unpacked.size());
            EXPECT_TRUE(readThrough(*member, blockSize) == unpacked) << blockSize;
        }
    }
    // The lookup ignores case and returns a pointer into the package's own member list, hence the
    // comparison of addresses; a name that is not listed gives null.
    EXPECT_EQ(package.find("FACET3_1_2.DAT"), &package.members()[4]);
    EXPECT_EQ(package.find("facet3_0_0.dat"), nullptr);  // the empty slot
    // The leading zeros and the zeros in the middle must both survive, since the text is 16 digits
    // whatever the value.
    EXPECT_EQ(facet::hashText(0x00AB00000000CD01ull), "00AB00000000CD01");
    EXPECT_EQ(facet::methodName(9), "method 9");
}

// A zlib member read in any order gives the same bytes: going back a little is served
// from the bytes kept, going back further starts the stream again.
TEST(Package, ZlibMemberReadInAnyOrder)
{
    std::vector<std::uint8_t> data(50000);
    // The product alone repeats every 256 bytes; the shifted index changes the pattern every 128,
    // so a read that lands 256 bytes off returns other bytes and is caught. The whole pattern
    // repeats only after 32768 bytes.
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<std::uint8_t>((i * 131) ^ (i >> 7));
    const BuiltPackage built = buildPackage({{MemberSpec{data, true}}});
    facet::MemorySource source(built.bytes);
    const Package package(source, "p.uop");
    const auto member = package.open(source, package.members().at(0));
    struct Read {
        std::uint64_t offset;
        std::size_t n;
    };
    // Each read is judged by where the one before it ended. After {0, 10} the source stands at 10,
    // so {5, 10} goes back 5 bytes; {390, 20} goes back 10 from 400, and {340, 10} goes back 70
    // from 410. {49990, 20} meets the end after 10 bytes, {0, 1} goes back across the whole
    // member, and {50000, 4} starts exactly at the end.
    const Read reads[] = {{0, 10}, {5, 10}, {14, 3}, {100, 300}, {390, 20}, {340, 10}, {49990, 20},
                          {49999, 1}, {0, 1}, {20000, 5000}, {24990, 20}, {50000, 4}};
    for (const Read& r : reads) {
        SCOPED_TRACE(r.offset);
        std::vector<std::uint8_t> out(r.n, 0x55);
        // The inner minimum keeps the unsigned subtraction from wrapping for an offset past the
        // end. {49990, 20} wants min(20, 10) = 10 bytes, {50000, 4} wants 0, so a short count and
        // not an error is expected at the end.
        const std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(r.n, data.size() - std::min<std::uint64_t>(r.offset, data.size())));
        ASSERT_EQ(member->readAt(r.offset, out), want);
        for (std::size_t i = 0; i < want; ++i)
            ASSERT_EQ(out[i], data[static_cast<std::size_t>(r.offset) + i]) << i;
    }
}

// Bytes that deflate into many blocks with references far back: runs of a small alphabet.
std::vector<std::uint8_t> longMemberData(std::size_t size)
{
    // The generator has a fixed start and wraps at 32 bits, so every run gets the same bytes and
    // the offsets and limits in the tests that use them hold.
    std::vector<std::uint8_t> data(size);
    std::uint32_t x = 12345;
    for (std::size_t i = 0; i < size; ++i) {
        x = x * 1103515245u + 12345u;
        // The top four bits are below 3 for 3 of their 16 values, and such a byte is copied from 1
        // to 30000 places back. The check on i keeps that index in range: the first copy possible
        // is at 40001, which reaches back no further than 10001. The other bytes, and so the
        // copies as well, are from 0 to 22.
        data[i] = (x >> 28) < 3 && i > 40000 ? data[i - 1 - (x >> 8) % 30000] : static_cast<std::uint8_t>((x >> 16) % 23);
    }
    return data;
}

// A zlib member read again through the access points its first read kept: at every point's
// edge, by a source that went on from there (warm) and by a fresh one (cold), equal to the
// member's bytes.
TEST(Package, ZlibMemberReadAgainFromItsAccessPoints)
{
    const std::vector<std::uint8_t> data = longMemberData(std::size_t{5} << 20);
    const BuiltPackage built = buildPackage({{MemberSpec{data, true}}});
    facet::MemorySource source(built.bytes);
    const Package package(source, "p.uop");
    const auto points = std::make_shared<facet::AccessPoints>();
    // The pointer to the points is shared: this source fills them as it reads, and the sources
    // opened later with the same pointer find them there. The whole read has to come before the
    // checks on their number.
    const auto first = package.open(source, package.members().at(0), {points, false});
    std::vector<std::uint8_t> whole(data.size());
    ASSERT_EQ(first->readAt(0, whole), data.size());
    ASSERT_TRUE(whole == data);
    ASSERT_GE(points->size(), 3u);
    // The points for a member of 5 MiB have to stay under 200 KiB together, so keeping them costs
    // far less than keeping the inflated bytes.
    EXPECT_LT(points->memoryBytes(), std::size_t{200} << 10);

    const auto warm = package.open(source, package.members().at(0), {points, false});
    for (std::size_t k = 0; k < points->size(); ++k) {
        // With a spacing of S this asks at 1.5 S for k = 0 and at 2.5 S for k = 1. The extra half
        // allows a point to lie somewhat after its multiple of the spacing and still be found.
        const std::optional<facet::AccessPoints::Point> point =
            points->before(points->spacing() * (k + 1) + points->spacing() / 2);
        ASSERT_TRUE(point);
        // One byte before the point cannot be served from that point and needs an earlier start;
        // the next two begin at it and just after it, and the last lies well into the stretch that
        // follows. The last point must be at least 70100 bytes before the member's end, or the
        // read of 100 bytes comes back short, which matters if the data is made smaller.
        for (const std::uint64_t at : {point->out - 1, point->out, point->out + 1, point->out + 70000}) {
            SCOPED_TRACE(at);
            // A fresh source for each offset makes this its first read, so it has no position of
            // its own to go on from. The warm source lives through all rounds and comes to each
            // offset from wherever the last one left it.
            const auto cold = package.open(source, package.members().at(0), {points, false});
            for (facet::BlockSource* member : {cold.get(), warm.get()}) {
                std::vector<std::uint8_t> out(100);
                ASSERT_EQ(member->readAt(at, out), out.size());
                ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin() + static_cast<std::ptrdiff_t>(at)));
            }
        }
    }
    // Backwards from the end, a piece at a time.
    std::vector<std::uint8_t> out(4096);
    // The step is 77 pieces, 315392 bytes, so the reads go from 5238784 down to 192512, 17 in all.
    // The minimum turns the last step into exactly the rest, which brings the unsigned offset to 0
    // and ends the loop instead of wrapping round.
    for (std::uint64_t at = data.size() - out.size(); at > out.size(); at -= std::min<std::uint64_t>(at, 77 * out.size())) {
        ASSERT_EQ(warm->readAt(at, out), out.size());
        ASSERT_TRUE(std::equal(out.begin(), out.end(), data.begin() + static_cast<std::ptrdiff_t>(at))) << at;
    }
}

// A damaged stream read to the end of its bytes: what the member gives up to its fault (at
// least the bytes of the blocks a run's read got before it raised the fault), then nothing.
TEST(Package, DamagedZlibMemberReadToItsFault)
{
    const std::vector<std::uint8_t> data = longMemberData(std::size_t{3} << 20);
    struct Case {
        const char* name;
        // Signed and 64 bits wide, as it is negative in one case and in another 4291821567, the
        // distance from 3145728 to the largest size the entry's 32-bit field can hold.
        std::int64_t sizeChange;  // of the size the entry declares
        bool corrupt;             // bytes of the stream's middle changed
        const char* error;
    };
    const Case cases[] = {
        {"longer than declared", -1000, false, "inflates to more bytes than its size"},
        {"shorter than declared", 1000, false, "fewer than its size"},
        {"declares 4 GB", 0xFFFFFFFF - static_cast<std::int64_t>(data.size()), false, "fewer than its size"},
        {"damaged half way", 0, true, "damaged"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BuiltPackage built = buildPackage({{MemberSpec{data, true}}});
        const std::uint64_t entry = built.entries[0][0];
        // For the first case this is 3145728 - 1000 = 3144728. Only the size in the entry changes;
        // the stream still inflates to all 3145728 bytes.
        const std::uint64_t declared = static_cast<std::uint64_t>(static_cast<std::int64_t>(data.size()) + c.sizeChange);
        built.setU32(entry + entry_field::size, static_cast<std::uint32_t>(declared));
        // The damage must lie far enough in for the limits checked below. Data of 23 different
        // values takes about 4.5 bits a byte, so 600000 stored bytes stand for roughly a million
        // inflated ones, well past the 300000 that have to come out intact and well short of the 3
        // MiB total.
        if (c.corrupt)
            for (std::size_t k = 0; k < 64; ++k)
                built.bytes[static_cast<std::size_t>(built.data[0][0]) + 600000 + k] ^= 0x55;
        facet::MemorySource source(built.bytes);
        const Package package(source, "p.uop");
        const facet::PackageMember& member = package.members().at(0);
        std::vector<std::uint8_t> out(std::size_t{1} << 18);
        // The run's read raises the fault; read in small pieces, it gets near it.
        std::vector<std::uint8_t> before;
        {
            const auto strict = package.open(source, member);
            std::vector<std::uint8_t> piece(4096);
            try {
                // The fault has to be raised by the read that reaches the declared size at the
                // latest. With 3144728 declared, the last read starts at 3141632, and if it
                // returned normally the loop would end without a fault. The 4 GB case does not run
                // that long, because the stream ends after 3 MiB and the exception leaves the
                // loop.
                for (std::uint64_t at = 0; at < declared; at += piece.size()) {
                    const std::size_t got = strict->readAt(at, piece);
                    // A read that throws adds nothing, so what is kept ends with the last piece
                    // before the fault. Small pieces keep the part lost this way short.
                    before.insert(before.end(), piece.begin(), piece.begin() + static_cast<std::ptrdiff_t>(got));
                }
                ADD_FAILURE() << "no fault";
            } catch (const PackageError& e) {
                EXPECT_NE(std::string(e.what()).find(c.error), std::string::npos) << e.what();
            }
        }
        // Opened with true, the source answers a fault with the bytes it has and then with zero,
        // where the one above throws. It gets points of its own, so nothing is shared with the
        // strict read.
        const auto toFault = package.open(source, member, {std::make_shared<facet::AccessPoints>(), true});
        std::vector<std::uint8_t> bytes;
        // Each read continues at the number of bytes collected so far. Only a count of zero ends
        // the loop; a short read is simply appended and followed by another.
        for (std::size_t got; (got = toFault->readAt(bytes.size(), out)) != 0;)
            bytes.insert(bytes.end(), out.begin(), out.begin() + static_cast<std::ptrdiff_t>(got));
        // Fatal, because the comparison after it reads as many bytes from the second buffer as the
        // first one holds.
        ASSERT_GE(bytes.size(), before.size());
        EXPECT_TRUE(std::equal(before.begin(), before.end(), bytes.begin()));
        // Changed deflate data can go on inflating to wrong bytes for a while before the fault
        // shows, so only the first 300000 bytes are compared with the original, and the total is
        // given as a range.
        if (c.corrupt) {
            EXPECT_GT(bytes.size(), 300000u);
            EXPECT_LT(bytes.size(), data.size());
            EXPECT_TRUE(std::equal(data.begin(), data.begin() + 300000, bytes.begin()));
        } else {
            // The smaller of the two sizes counts: 3144728 when the stream is longer than
            // declared, 3145728 in both cases where it is shorter. Extra bytes beyond the declared
            // size are not handed out.
            EXPECT_EQ(bytes.size(), std::min<std::uint64_t>(declared, data.size()));
            EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), data.begin()));
        }
        EXPECT_EQ(toFault->readAt(bytes.size(), out), 0u);
        // Again from the start: the same bytes.
        ASSERT_EQ(toFault->readAt(0, out), out.size());
        // The buffer of 262144 bytes lies wholly inside the 300000 that come out intact even in
        // the corrupted case, so a full read is due in every case, and this time after the source
        // has already met its fault.
        EXPECT_TRUE(std::equal(out.begin(), out.end(), bytes.begin()));
    }
}

// The argument is the only difference between the sample members, so a mix-up of members shows in
// their bytes. The sample is 28 bytes long, and several expected messages below rest on that and
// on how it deflates; other records here change those numbers.
std::vector<std::uint8_t> sampleFacet(std::uint16_t kr)
{
    return FacetBytes{}.header(0, 1, 0).landBody(3, kr, 168).statics({{1, 2, 3}}).land(-4, 9, 7).end().bytes;
}

// What a case expects: the package fails, or one member fails when read and the others
// read as they should.
struct DamageCase {
    // A case sets exactly one of the two messages. With both null the check on the member's
    // message would search for a null pointer, and a case with a package message never gets as far
    // as the members.
    const char* name;
    std::function<void(BuiltPackage&)> damage;
    const char* packageError;  // a part of the package's message, or null
    const char* memberError;   // a part of the message of member facet0_0_1.dat, or null
};

TEST(Package, DamagedPackagesAndMembersSayWhatIsWrong)
{
    const auto build = [] {
        // Table 0: an empty slot, a zlib member, a stored member; table 1: a zlib member.
        return buildPackage({{std::nullopt, MemberSpec{sampleFacet(1), true}, MemberSpec{sampleFacet(2), false}},
                             {MemberSpec{sampleFacet(3), true}}},
                            3);
    };
    // Slot 1 of table 0 holds facet0_0_1.dat, the one member whose message the loop checks, so
    // damage meant for a member has to go through this entry.
    const auto entry = [](BuiltPackage& p, std::uint64_t field) { return p.entries[0][1] + field; };
    const auto cutTo = [](BuiltPackage& p, std::uint64_t size) { p.bytes.resize(static_cast<std::size_t>(size)); };
    // Offsets near the top of the 64-bit range, such as 18446744073709551612, are there because
    // adding a table's 12 leading bytes to them wraps round to a small number that would look as
    // if it lay inside the file.
    const DamageCase cases[] = {
        {"no signature", [](BuiltPackage& p) { p.bytes[2] = 'Q'; }, "no MYP signature", nullptr},
        {"shorter than the signature", [&](BuiltPackage& p) { cutTo(p, 3); }, "no MYP signature", nullptr},
        {"empty file", [&](BuiltPackage& p) { cutTo(p, 0); }, "no MYP signature", nullptr},
        {"header cut short", [&](BuiltPackage& p) { cutTo(p, 20); }, "the header runs past the end of the file", nullptr},
        {"first table past the end",
         [](BuiltPackage& p) { p.setU64(header_field::firstTable, p.bytes.size() - 4); },
         "table 0 at offset", nullptr},
        {"next table far past the end",
         [](BuiltPackage& p) { p.setU64(p.tables[1] + table_field::next, ~std::uint64_t{0} - 3); },
         "table 2 at offset 18446744073709551612 runs past the end of the file", nullptr},
        {"entries past the end", [&](BuiltPackage& p) { cutTo(p, p.entries[1][0] + 20); },
         "the entries of table 1 at offset", nullptr},
        {"more entries in use than the capacity",
         [](BuiltPackage& p) { p.setU32(p.tables[1] + table_field::inUse, 4); },
         "table 1 at offset", nullptr},
        {"huge capacity and entries in use",
         [](BuiltPackage& p) {
             // Both numbers are raised so that the entries in use do not exceed the capacity, and
             // the bounds of the entries are what must fail. At 34 bytes each they would take
             // 146028888030 bytes, a product that does not fit in 32 bits.
             p.setU32(header_field::capacity, 0xFFFFFFFF);
             p.setU32(p.tables[0] + table_field::inUse, 0xFFFFFFFF);
         },
         "the entries of table 0", nullptr},
        {"chain back to the first table",
         [](BuiltPackage& p) { p.setU64(p.tables[1] + table_field::next, p.tables[0]); },
         "the table chain comes back to the table at offset 28", nullptr},
        {"table pointing at itself",
         [](BuiltPackage& p) { p.setU64(p.tables[0] + table_field::next, p.tables[0]); },
         "the table chain comes back", nullptr},
        {"table overlapping an earlier one",
         [](BuiltPackage& p) { p.setU64(p.tables[0] + table_field::next, p.tables[0] + 20); },
         "table 1 at offset 48 overlaps an earlier table", nullptr},
        {"table running into a later one read before it",
         [](BuiltPackage& p) {
             // The 195 in the message comes from the layout: table 0 starts at 28 and takes 12 + 3
             // * 34 = 114 bytes, the zlib member 4 + 37, the stored one 4 + 28, so table 1 is at
             // 215 and this one 20 bytes before it. The 37 is the deflated size of the sample.
             const std::uint64_t before = p.tables[1] - 20;  // its one entry ends inside table 1
             // The chain now runs from 28 to 215 and back to 195, so the later table is already
             // known when the earlier one is read. The new table's entry ends at 195 + 12 + 34 =
             // 241, inside table 1.
             p.setU64(p.tables[1] + table_field::next, before);
             p.setU32(before + table_field::inUse, 1);
             p.setU64(before + table_field::next, 0);
         },
         "table 2 at offset 195 overlaps an earlier table", nullptr},
        {"member data header past the end",
         [&](BuiltPackage& p) { p.setU64(entry(p, entry_field::offset), p.bytes.size() - 2); }, nullptr,
         "its data header runs past the end of the file"},
        {"member offset far past the end",
         [&](BuiltPackage& p) { p.setU64(entry(p, entry_field::offset), ~std::uint64_t{0}); }, nullptr,
         "its data header runs past the end of the file"},
        {"member data past the end",
         [&](BuiltPackage& p) { p.setU32(entry(p, entry_field::storedSize), 0xFFFFFFFF); }, nullptr,
         "its data runs past the end of the file"},
        {"damaged zlib data",
         [](BuiltPackage& p) {
             // Starting at 2 leaves the two-byte zlib header as it is, so the fault lies in the
             // deflate data itself.
             for (int i = 2; i < 8; ++i)
                 p.bytes[static_cast<std::size_t>(p.data[0][1]) + static_cast<std::size_t>(i)] ^= 0xA5;
         },
         nullptr, "its zlib data is damaged"},
        {"zlib data cut short",
         [&](BuiltPackage& p) { p.setU32(entry(p, entry_field::storedSize), 6); }, nullptr,
         "its zlib data ends before its stream does"},
        {"inflates to fewer bytes than its size",
         [&](BuiltPackage& p) { p.setU32(entry(p, entry_field::size), 40); }, nullptr,
         "it inflates to 28 bytes, fewer than its size 40"},
        {"claims gigabytes",
         [&](BuiltPackage& p) { p.setU32(entry(p, entry_field::size), 0xFFFFFFF0); }, nullptr,
         "it inflates to 28 bytes, fewer than its size 4294967280"},
        {"inflates to more bytes than its size",
         [&](BuiltPackage& p) { p.setU32(entry(p, entry_field::size), 27); }, nullptr,
         "it inflates to more bytes than its size 27"},
        {"unknown method", [&](BuiltPackage& p) { p.setU16(entry(p, entry_field::method), 7); }, nullptr,
         "its method 7 is unknown"},
        {"stored size and size differ",
         [&](BuiltPackage& p) {
             // The member was written as zlib, so its method is changed to stored first. Its
             // stored size stays that of the deflated bytes, which now disagrees with the size of
             // 12.
             p.setU16(entry(p, entry_field::method), 0);
             p.setU32(entry(p, entry_field::size), 12);
         },
         nullptr, "but its size is 12"},
    };
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case damages a newly built package, and does so before the source is made, since
        // some cases shorten the bytes and the source must be given the final length.
        BuiltPackage p = build();
        c.damage(p);
        facet::MemorySource source(p.bytes);
        // An optional lets the constructor throw inside the try while the package, once made,
        // remains usable after it.
        std::optional<Package> package;
        try {
            package.emplace(source, "dir/facet0.uop");
        } catch (const PackageError& e) {
            // A package error in a case that expects a member error ends the whole test here, not
            // only this case.
            ASSERT_NE(c.packageError, nullptr) << e.what();
            EXPECT_EQ(e.code(), facet::damagedPackageCode);
            EXPECT_NE(std::string(e.what()).find(c.packageError), std::string::npos) << e.what();
            // Searching backwards from position 0 can match only at the start, so this checks that
            // the message begins with the package's name.
            EXPECT_EQ(std::string(e.what()).rfind("dir/facet0.uop: damaged package: ", 0), 0u) << e.what();
            continue;
        }
        ASSERT_EQ(c.packageError, nullptr);
        // The two stay listed beside the damaged one: a bad entry does not fail the package or
        // drop its member, and the fault waits until that member is opened or read. The empty slot
        // is not counted.
        ASSERT_EQ(package->members().size(), 3u);
        for (const facet::PackageMember& m : package->members()) {
            SCOPED_TRACE(m.name);
            std::string error;
            std::string bytes;
            try {
                // Opening and reading share one try, as either may raise the fault; the checks
                // below see only its message.
                const auto member = package->open(source, m);
                bytes = readThrough(*member, 16);
            } catch (const PackageError& e) {
                error = e.what();
            }
            if (m.name == "facet0_0_1.dat") {
                EXPECT_NE(error.find(c.memberError), std::string::npos) << error;
                EXPECT_EQ(error.rfind("dir/facet0.uop: damaged member facet0_0_1.dat: ", 0), 0u) << error;
            } else {
                EXPECT_EQ(error, "");
                // The numbers repeat those given to the samples when the package was built: 2 for
                // slot 2 of table 0 and 3 for the only member of table 1.
                const auto expected = sampleFacet(m.name == "facet0_0_2.dat" ? 2 : 3);
                EXPECT_TRUE(bytes == std::string(expected.begin(), expected.end()));
            }
        }
    }
}

TEST(Package, EmptyPackageAndTablesWithOnlyEmptySlots)
{
    // Without tables the package is its 28-byte header, and the offset of the first table stays 0,
    // which has to read as the end of the chain.
    BuiltPackage none = buildPackage({});
    facet::MemorySource noTables(none.bytes);
    EXPECT_TRUE(Package(noTables, "a.uop").members().empty());

    // The three tables declare 2, 0 and 1 slots in use, and those slots are all zeros. A slot is
    // therefore empty by its contents even when the table counts it, and a table with nothing in
    // use must not stop the chain.
    BuiltPackage empty = buildPackage({{std::nullopt, std::nullopt}, {}, {std::nullopt}});
    facet::MemorySource emptySlots(empty.bytes);
    EXPECT_TRUE(Package(emptySlots, "a.uop").members().empty());
}

TEST(Package, MemberPathsNameAFileEndingInUop)
{
    TempDir dir;
    writeFile(dir / "facet0.uop", {'M'});
    writeFile(dir / "FACET1.UOP", {'M'});
    std::filesystem::create_directory(dir / "unpacked.uop");
    writeFile(dir / "unpacked.uop" / "facet0_0_1.dat", {0});
    writeFile(dir / "plain.dat", {0});
    const std::string d = dir.path().string();

    // The package file here is a single byte and holds no members, yet the split succeeds: it
    // looks at the path and at what is on disk, not at the package's table.
    const auto split = facet::splitMemberPath(d + "/facet0.uop/facet0_0_1.dat");
    ASSERT_TRUE(split);
    EXPECT_EQ(split->package, d + "/facet0.uop");
    EXPECT_EQ(split->member, "facet0_0_1.dat");
    EXPECT_TRUE(facet::splitMemberPath(d + "/FACET1.UOP/x.dat"));
    // The names after the first two fail because the package does not exist, the file does not end
    // in .uop, the member part is empty, or there is no member part at all.
    for (const std::string& name : {d + "/unpacked.uop/facet0_0_1.dat",  // a real file wins
                                    d + "/unpacked.uop/missing.dat",     // a folder is no package
                                    d + "/missing.uop/facet0_0_1.dat", d + "/plain.dat/x", d + "/facet0.uop/",
                                    d + "/facet0.uop", std::string("facet0.uop")})
        EXPECT_FALSE(facet::splitMemberPath(name)) << name;
}

// One answer for both front ends: a package named alone is a package (not a file to read
// as a facet file), a member only when the package holds it, a folder a folder. The name
// is parsed once: the package's path, the member's name as given, and the package's table
// as it was read to tell.
TEST(Package, NamesResolveToWhatTheyStandFor)
{
    using facet::InputKind;
    TempDir dir;
    {
        const Result made = facetgen({"--package", "--members", "2", "--blocks", "1", "facet0.uop"}, dir.path());
        ASSERT_EQ(made.status, 0) << made.err;
    }
    writeFile(dir / "damaged.uop", {'M', 'Y', 'Q', 0});
    writeFile(dir / "plain.dat", {0});
    std::filesystem::create_directory(dir / "maps.uop");
    const std::string d = dir.path().string();
    const std::string package = d + "/facet0.uop";
    const std::string damaged = d + "/damaged.uop";
    // A damaged package still resolves, with its error kept and no members listed, so a member
    // name under it is accepted where a sound package would answer Missing for a name it does not
    // hold.
    const struct {
        std::string name;
        InputKind kind;
        std::string path = {};    // when not the name
        std::string member = {};
        std::size_t members = 0;  // in the package's table
        bool damaged = false;     // the package's table could not be read
    } cases[] = {
        {d + "/plain.dat", InputKind::File},
        {package, InputKind::Package, {}, {}, 2},
        {damaged, InputKind::Package, {}, {}, 0, true},
        {d + "/maps.uop", InputKind::Folder},
        {d, InputKind::Folder},
        {package + "/facet0_0_2.dat", InputKind::Member, package, "facet0_0_2.dat", 2},
        {package + "/FACET0_0_1.DAT", InputKind::Member, package, "FACET0_0_1.DAT", 2},
        {package + "/facet0_0_0.dat", InputKind::Missing},  // the empty slot
        // Of a damaged package: the run says what is wrong.
        {damaged + "/damaged_0_1.dat", InputKind::Member, damaged, "damaged_0_1.dat", 0, true},
        {package + "/*", InputKind::AllMembers, package, {}, 2},
        {damaged + "/*", InputKind::AllMembers, damaged, {}, 0, true},
        {d + "/plain.dat/*", InputKind::Missing},
        {d + "/absent.uop/*", InputKind::Missing},
        {d + "/absent.dat", InputKind::Missing},
        {"", InputKind::Missing},
        {"-", InputKind::Missing},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const facet::Input input = facet::resolveInput(c.name);
        EXPECT_EQ(input.kind, c.kind);
        EXPECT_EQ(input.name, c.name);
        // An empty path in a row stands for the name itself; only rows for a member or for all
        // members, where the package's path is split off, give one.
        EXPECT_EQ(input.path, c.path.empty() ? c.name : c.path);
        EXPECT_EQ(input.member, c.member);
        EXPECT_EQ(input.members().size(), c.members);
        EXPECT_EQ(input.packageError != nullptr, c.damaged);
    }
    // A dash means standard input only when the caller offers it; without that argument the same
    // name is Missing, as the last row above shows.
    EXPECT_EQ(facet::resolveInput("-", facet::StandardInput::Offered).kind, InputKind::StandardInput);

    const facet::Input member = facet::resolveInput(package + "/FACET0_0_1.DAT");
    ASSERT_NE(member.memberEntry(), nullptr);
    // The entry carries the spelling of the listing, while the member field checked above keeps
    // the capitals as they were given.
    EXPECT_EQ(member.memberEntry()->name, "facet0_0_1.dat");
    EXPECT_EQ(member.packageOrThrow().name(), package);
    EXPECT_EQ(facet::resolveInput(damaged + "/damaged_0_1.dat").memberEntry(), nullptr);
    // Resolving the damaged package does not throw by itself; the error it kept is raised when the
    // package is asked for.
    EXPECT_THROW(facet::resolveInput(damaged).packageOrThrow(), PackageError);

    std::vector<std::string> names;
    // Held in a variable so that the input, and whatever its member list refers to, lives through
    // the whole loop.
    const facet::Input whole = facet::resolveInput(package);
    for (const facet::PackageMember& m : whole.members())
        names.push_back(facet::memberPath(package, m.name));
    EXPECT_EQ(names, (std::vector<std::string>{package + "/facet0_0_1.dat", package + "/facet0_0_2.dat"}));
    // Reading the package directly raises the error at once, unlike resolving its name.
    EXPECT_THROW(facet::readPackage(damaged), PackageError);
}

}  // namespace
