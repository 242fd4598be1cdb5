// facetdump over packages end to end: a member named PKG.uop/NAME reads as its unpacked
// file, a package reads like a folder of its members, --list and --extract, and damaged
// packages and members.
#include "facet_bytes.h"
#include "package_bytes.h"
#include "run_program.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

using namespace testing_facet;
namespace fs = std::filesystem;

constexpr std::size_t members = 5;

// facet0.uop with 5 generated members and, beside it in unpacked/, each member as
// facetgen writes it alone (the k-th member has seed 3 + k).
class PackageFixture : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(facetgen({"--package", "--members", std::to_string(members), "--seed", "3", "facet0.uop"}, dir.path())
                      .status,
                  0);
        fs::create_directory(dir / "unpacked");
        for (std::size_t k = 0; k < members; ++k)
            ASSERT_EQ(facetgen({"--seed", std::to_string(3 + k), "unpacked/" + names[k]}, dir.path()).status, 0);
    }

    TempDir dir;
    // In name order, which is also slot order here.
    const std::vector<std::string> names{"facet0_0_1.dat", "facet0_0_2.dat", "facet0_1_0.dat", "facet0_1_1.dat",
                                         "facet0_1_2.dat"};
};

std::string replaceAll(std::string text, const std::string& from, const std::string& to)
{
    for (std::size_t at = 0; (at = text.find(from, at)) != std::string::npos; at += to.size())
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(PackageFixture, MemberReadsExactlyAsItsUnpackedFile)
{
    for (const std::string& name : names) {
        SCOPED_TRACE(name);
        const Result packed = facetdump({"--summary", "--ids", "packed.txt", "facet0.uop/" + name}, dir.path());
        const Result unpacked = facetdump({"--summary", "--ids", "unpacked.txt", "unpacked/" + name}, dir.path());
        EXPECT_EQ(packed.status, 0);
        EXPECT_EQ(packed.err, "");
        EXPECT_TRUE(packed.out == unpacked.out);
        EXPECT_EQ(readFile(dir / "packed.txt"), readFile(dir / "unpacked.txt"));
    }
    // The letter case of the member's name does not matter.
    EXPECT_EQ(facetdump({"--no-dump", "--summary", "facet0.uop/FACET0_1_2.DAT"}, dir.path()).out,
              facetdump({"--no-dump", "--summary", "unpacked/facet0_1_2.dat"}, dir.path()).out);
}

// --jobs given splits one large file over the threads, not a package member (read on
// one thread); either way everything facetdump writes is what --jobs 1 writes.
TEST_F(PackageFixture, OneFileOverSeveralJobsAsOverOne)
{
    for (const std::string path : {"unpacked/facet0_0_1.dat", "facet0.uop/facet0_0_1.dat"}) {
        SCOPED_TRACE(path);
        const Result one = facetdump({"--jobs", "1", "--summary", "--ids", "one.txt", path}, dir.path());
        const Result many = facetdump({"--jobs", "3", "--summary", "--ids", "many.txt", path}, dir.path());
        EXPECT_EQ(many.status, one.status);
        EXPECT_TRUE(many.out == one.out);
        EXPECT_EQ(many.err, one.err);
        EXPECT_EQ(readFile(dir / "many.txt"), readFile(dir / "one.txt"));
    }
}

TEST_F(PackageFixture, MissingMemberOrPackage)
{
    for (const std::string name : {"facet0.uop/facet0_0_0.dat", "facet0.uop/facet0_3_0.dat", "facet9.uop/facet9_0_1.dat"}) {
        const Result r = facetdump({name}, dir.path());
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "File : " + name + " do not exist!\n");
    }
}

TEST_F(PackageFixture, PackageReadsLikeAFolderOfItsMembers)
{
    const std::vector<std::string> options{"--summary", "--ids", "ids.txt", "--conflicts", "conflicts.csv", "--jobs", "3"};
    std::vector<std::string> packedArgs = options, unpackedArgs = options;
    packedArgs.push_back("facet0.uop");
    unpackedArgs.push_back("unpacked");
    const Result packed = facetdump(packedArgs, dir.path());
    const std::string packedIds = readFile(dir / "ids.txt"), packedConflicts = readFile(dir / "conflicts.csv");
    const Result unpacked = facetdump(unpackedArgs, dir.path());
    EXPECT_EQ(packed.status, 0);
    EXPECT_EQ(packed.err, "");
    EXPECT_NE(packed.out.find("==> facet0.uop/facet0_0_1.dat <==\n"), std::string::npos);
    EXPECT_TRUE(packed.out == replaceAll(unpacked.out, "==> unpacked/", "==> facet0.uop/"));
    EXPECT_EQ(packedIds, readFile(dir / "ids.txt"));
    EXPECT_EQ(packedConflicts, replaceAll(readFile(dir / "conflicts.csv"), "unpacked/", "facet0.uop/"));

    // PKG.uop/* names the same members: the same output and files.
    std::vector<std::string> allArgs = options;
    allArgs.push_back("facet0.uop/*");
    const Result all = facetdump(allArgs, dir.path());
    EXPECT_EQ(all.status, 0);
    EXPECT_TRUE(all.out == packed.out);
    EXPECT_EQ(readFile(dir / "ids.txt"), packedIds);
    // The package named more than once, and a member of it on its own: each member once,
    // under the first of its names in sorted order.
    std::vector<std::string> twiceArgs = options;
    for (const std::string path : {"facet0.uop", "./facet0.uop/*", "facet0.uop/FACET0_1_0.DAT"})
        twiceArgs.push_back(path);
    const Result twice = facetdump(twiceArgs, dir.path());
    EXPECT_EQ(twice.status, 0);
    EXPECT_TRUE(twice.out == replaceAll(packed.out, "==> facet0.uop/", "==> ./facet0.uop/"));

    // A folder takes only its *.dat files: the package in it is not read.
    fs::copy_file(dir / "facet0.uop", dir / "unpacked" / "facet0.uop");
    EXPECT_EQ(facetdump({"--no-dump", "--summary", "unpacked"}, dir.path()).out.find(".uop"), std::string::npos);
}

TEST_F(PackageFixture, ListShowsEveryMember)
{
    const Result r = facetdump({"--list", "facet0.uop"}, dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "");
    std::vector<std::string> lines;
    std::istringstream in(r.out);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    ASSERT_EQ(lines.size(), 1u + members);
    EXPECT_EQ(lines[0], "Name\tTable\tIndex\tHash\tStored size\tSize\tMethod");
    for (std::size_t k = 0; k < members; ++k) {
        SCOPED_TRACE(lines[1 + k]);
        std::istringstream fields(lines[1 + k]);
        std::string name, table, index, hash, stored, size, method;
        fields >> name >> table >> index >> hash >> stored >> size >> method;
        EXPECT_EQ(name, names[k]);
        EXPECT_EQ(name, "facet0_" + table + "_" + index + ".dat");
        EXPECT_EQ(hash.size(), 16u);
        EXPECT_EQ(hash.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        EXPECT_EQ(size, std::to_string(fs::file_size(dir / "unpacked" / name)));
        EXPECT_EQ(method, k % 2 == 0 ? "zlib" : "stored");
        if (method == "stored")
            EXPECT_EQ(stored, size);
        else
            EXPECT_LT(std::stoul(stored), std::stoul(size));
    }

    const Result two = facetdump({"--list", "facet0.uop", "missing.uop"}, dir.path());
    EXPECT_EQ(two.status, 1);
    EXPECT_EQ(two.out.rfind("==> facet0.uop <==\nName\t", 0), 0u);
    EXPECT_EQ(two.err, "File : missing.uop do not exist!\n");
}

TEST_F(PackageFixture, ExtractWritesMembersByteForByte)
{
    // Everything, into a folder that is made; an existing file of a member's name is replaced.
    fs::create_directory(dir / "out");
    writeFile(dir / "out" / "facet0_0_2.dat", {1, 2, 3});
    const Result all = facetdump({"--extract", "out/all", "facet0.uop"}, dir.path());
    EXPECT_EQ(all.status, 0);
    EXPECT_EQ(all.out + all.err, "");
    const Result over = facetdump({"--extract", "out", "facet0.uop"}, dir.path());
    EXPECT_EQ(over.status, 0);
    for (const std::string& name : names) {
        EXPECT_TRUE(readFile(dir / "out" / "all" / name) == readFile(dir / "unpacked" / name)) << name;
        EXPECT_TRUE(readFile(dir / "out" / name) == readFile(dir / "unpacked" / name)) << name;
    }

    // Named members only; a name the package does not hold is reported and the rest written.
    const Result some = facetdump({"--extract", "some", "facet0.uop", "facet0_1_1.dat", "facet0_4_4.dat", "facet0_0_1.dat"},
                                  dir.path());
    EXPECT_EQ(some.status, 1);
    EXPECT_EQ(some.out, "");
    EXPECT_EQ(some.err, "File : facet0.uop/facet0_4_4.dat do not exist!\n");
    EXPECT_EQ((TempDir::namesIn(dir / "some")), (std::vector<std::string>{"facet0_0_1.dat", "facet0_1_1.dat"}));

    const Result missing = facetdump({"--extract", "none", "facet7.uop"}, dir.path());
    EXPECT_EQ(missing.status, 1);
    EXPECT_EQ(missing.err, "File : facet7.uop do not exist!\n");
    EXPECT_FALSE(fs::exists(dir / "none"));
}

// Members go from the package to their files piece by piece: members larger than all the
// memory allowed (an address-space limit, as in the out-of-memory test) are extracted whole,
// a zlib one and a stored one.
TEST(PackageExtract, MembersLargerThanTheMemoryAllowed)
{
#ifdef BUILT_WITH_ASAN
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit gives";
#elif defined(_WIN32)
    GTEST_SKIP() << "the address space limit is set with prlimit";
#else
    constexpr std::uint32_t size = 96u << 20;  // the limit is 64 MiB
    TempDir dir;
    // The stored member is built small and grown to its size at the end of the file.
    BuiltPackage p = buildPackage({{MemberSpec{std::vector<std::uint8_t>(size), true}, MemberSpec{{}, false}}});
    p.setU32(p.entries[0][1] + entry_field::storedSize, size);
    p.setU32(p.entries[0][1] + entry_field::size, size);
    writeFile(dir / "big.uop", p.bytes);
    fs::resize_file(dir / "big.uop", p.bytes.size() + size);

    const Result r = runProgram("/usr/bin/prlimit", {"--as=67108864", FACETDUMP_EXE, "--extract", "out", "big.uop"},
                                dir.path());
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out + r.err, "");
    for (const char* name : {"big_0_0.dat", "big_0_1.dat"}) {
        std::error_code ec;
        EXPECT_EQ(fs::file_size(dir / "out" / name, ec), size) << name;
    }
#endif
}

// A package with a damaged member (table 0, slot 1) and two sound ones.
BuiltPackage damagedMember()
{
    const auto facet = [](std::uint16_t kr) {
        return FacetBytes{}.header(0, 1, 0).landBody(3, kr, 168).land(-4, 9, 7).end().bytes;
    };
    BuiltPackage p = buildPackage({{MemberSpec{facet(1), false}, MemberSpec{facet(2), true}}, {MemberSpec{facet(3), true}}});
    p.setU32(p.entries[0][1] + entry_field::size, 1000);
    return p;
}

TEST(PackageDamage, DamagedMemberFailsAloneDamagedTableFailsThePackage)
{
    TempDir dir;
    writeFile(dir / "bad.uop", damagedMember().bytes);
    const std::string memberError = "facetdump: cannot read bad.uop/bad_0_1.dat: damaged member bad_0_1.dat: it "
                                    "inflates to 19 bytes, fewer than its size 1000\n";

    const Result all = facetdump({"--no-dump", "--summary", "bad.uop"}, dir.path());
    EXPECT_EQ(all.status, 1);
    EXPECT_EQ(all.err, memberError);
    EXPECT_NE(all.out.find("==> bad.uop/bad_0_0.dat <==\n2D <-> UOKR IDs : 2\n"), std::string::npos);
    EXPECT_NE(all.out.find("==> bad.uop/bad_1_0.dat <==\n2D <-> UOKR IDs : 2\n"), std::string::npos);

    const Result one = facetdump({"--no-dump", "bad.uop/bad_0_1.dat"}, dir.path());
    EXPECT_EQ(one.status, 1);
    EXPECT_EQ(one.err, memberError);

    // The damaged member is found out only after its first bytes were written: its earlier
    // file stays as it was.
    fs::create_directory(dir / "out");
    writeFile(dir / "out" / "bad_0_1.dat", std::string("earlier"));
    const Result extract = facetdump({"--extract", "out", "bad.uop"}, dir.path());
    EXPECT_EQ(extract.status, 1);
    EXPECT_EQ(extract.err, memberError);
    EXPECT_EQ((TempDir::namesIn(dir / "out")), (std::vector<std::string>{"bad_0_0.dat", "bad_0_1.dat", "bad_1_0.dat"}));
    EXPECT_EQ(readFile(dir / "out" / "bad_0_1.dat"), "earlier");

    BuiltPackage loop = damagedMember();
    loop.setU64(loop.tables[1] + table_field::next, loop.tables[0]);
    writeFile(dir / "loop.uop", loop.bytes);
    const std::string tableError = ": damaged package: the table chain comes back to the table at offset 28\n";
    for (const std::vector<std::string>& args : {std::vector<std::string>{"--no-dump", "loop.uop"},
                                                 {"--no-dump", "loop.uop/loop_0_0.dat"},
                                                 {"--list", "loop.uop"},
                                                 {"--extract", "out2", "loop.uop"}}) {
        SCOPED_TRACE(args[1]);
        const Result r = facetdump(args, dir.path());
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, "facetdump: cannot read " + args.back() + tableError);
    }
}

}  // namespace
