// The IDs.txt writer: its exact bytes, replacement of an older file, and failures that
// leave the older file whole and no temporary file behind.
#include "facet_bytes.h"
#include "fileio/io_error.h"
#include "idpairs/ids_file.h"
#include "support/ids_export.h"

#include <gtest/gtest.h>

#ifndef _WIN32
#include <csignal>
#include <sys/resource.h>
#endif

namespace {

using namespace testing_facet;
using idpairs::PairList;
using test_support::exportCode;

PairList listOf(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    PairList list;
    for (const auto& [twoD, uokr] : rows)
        list.add(twoD, uokr);
    return list;
}

TEST(IdsFile, ExactBytes)
{
    EXPECT_EQ(idpairs::formatIds(listOf({{"168", "3"}, {"3", "1"}})),
              "2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n");
    EXPECT_EQ(idpairs::formatIds(PairList{}), "2D graphics / KR graphics\r\n");
    // Rows go out in the list's order, whatever it is.
    PairList list = listOf({{"9", "1"}, {"100", "2"}, {"10", "3"}});
    list.sort();
    EXPECT_EQ(idpairs::formatIds(list), "2D graphics / KR graphics\r\n100 / 2\r\n10 / 3\r\n9 / 1\r\n");
}

TEST(IdsFile, WritesAndReplacesTheWholeFile)
{
    TempDir dir;
    const auto path = dir / "IDs.txt";
    ASSERT_EQ(exportCode(path, listOf({{"168", "3"}, {"3", "1"}, {"2", "2"}})), 0);
    EXPECT_EQ(readFile(path), "2D graphics / KR graphics\r\n168 / 3\r\n3 / 1\r\n2 / 2\r\n");
    // A shorter list replaces the file; nothing of the longer one stays.
    ASSERT_EQ(exportCode(path, listOf({{"7", "8"}})), 0);
    EXPECT_EQ(readFile(path), "2D graphics / KR graphics\r\n7 / 8\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"IDs.txt"});

    // A name near the longest a folder entry may have is written like any other.
    const std::string longName(250, 'i');
    ASSERT_EQ(exportCode(dir / longName, listOf({{"7", "8"}})), 0);
    EXPECT_EQ(readFile(dir / longName), "2D graphics / KR graphics\r\n7 / 8\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IDs.txt", longName}));
}

TEST(IdsFile, FailuresLeaveThePreviousFileAndNoTemporary)
{
    TempDir dir;
    const auto previous = dir / "IDs.txt";
    writeFile(previous, {'o', 'l', 'd', '\r', '\n'});
    const PairList list = listOf({{"1", "2"}});

    // A target that is a folder: access denied, the folder as it was.
    std::filesystem::create_directory(dir / "folder");
    EXPECT_EQ(exportCode(dir / "folder", list), 5);
    EXPECT_TRUE(std::filesystem::is_empty(dir / "folder"));

    // A folder that does not exist, and a path through a file.
    EXPECT_NE(exportCode(dir / "nowhere" / "IDs.txt", list), 0);
    EXPECT_EQ(exportCode(dir / "IDs.txt" / "IDs.txt", list), 3);

    EXPECT_EQ(readFile(previous), "old\r\n");
    EXPECT_EQ(dir.names(), (std::vector<std::string>{"IDs.txt", "folder"}));
}

#ifndef _WIN32
// A file size limit (RLIMIT_FSIZE) exists only on POSIX systems.
TEST(IdsFile, WriteFailureMidwayKeepsThePreviousFile)
{
    TempDir dir;
    const auto previous = dir / "IDs.txt";
    writeFile(previous, {'o', 'l', 'd', '\r', '\n'});
    PairList big;
    for (int i = 0; i < 5000; ++i)
        big.add(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i));

    // A file size limit makes the write fail part-way, as a full disk would.
    rlimit saved{};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 1000;
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const int code = exportCode(previous, big);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_NE(code, 0);
    EXPECT_EQ(readFile(previous), "old\r\n");
    EXPECT_EQ(dir.names(), std::vector<std::string>{"IDs.txt"});
}
#endif

}  // namespace
