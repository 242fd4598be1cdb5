// The folder walk over the real file system: links to files are read, links to folders
// are not followed (a loop cannot make the walk endless, a folder is not read twice), and
// a folder that cannot be listed is reported while its siblings are still read.
#include "fs_fixture.h"

#include "cli/file_list.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

using namespace fs_fixture;

const std::string facet = std::string("\x00\x00\x00", 3);

TEST(FolderWalk, LinksToFilesAreReadLinksToFoldersAreNot)
{
    TempDir dir;
    fs::create_directories(dir / "maps/sub");
    fs::create_directories(dir / "elsewhere");
    writeFile(dir / "maps/a.dat", facet);
    writeFile(dir / "maps/sub/b.dat", facet);
    writeFile(dir / "elsewhere/far.dat", facet);
    fs::create_directory_symlink(dir / "maps", dir / "maps/sub/loop");   // a loop back up
    fs::create_directory_symlink(dir / "elsewhere", dir / "maps/away");  // a folder outside
    fs::create_symlink(dir / "elsewhere/far.dat", dir / "maps/link.dat");

    const cli::FileList list = cli::collectFiles({(dir / "maps").string()});
    EXPECT_EQ(list.problems, std::vector<std::string>{});
    const std::string maps = (dir / "maps").string();
    EXPECT_EQ(list.files, (std::vector<std::string>{maps + "/a.dat", maps + "/link.dat", maps + "/sub/b.dat"}));
}

TEST(FolderWalk, AFolderThatCannotBeListedIsReportedAndTheOthersAreRead)
{
    TempDir dir;
    fs::create_directories(dir / "maps/locked");
    fs::create_directories(dir / "maps/open");
    writeFile(dir / "maps/locked/hidden.dat", facet);
    writeFile(dir / "maps/open/b.dat", facet);
    writeFile(dir / "maps/a.dat", facet);
    ASSERT_EQ(::chmod((dir / "maps/locked").c_str(), 0), 0);
    const std::string maps = (dir / "maps").string();

    // Root lists any folder: the walk runs in a child that has given root up.
    const int status = inChild([&] {
        if (!becomeNobody())
            return skipStatus;
        const cli::FileList list = cli::collectFiles({maps});
        if (list.files != std::vector<std::string>{maps + "/a.dat", maps + "/open/b.dat"})
            return 1;
        if (list.problems != std::vector<std::string>{"facetdump: cannot read " + maps + "/locked: File access denied."})
            return 2;
        return 0;
    });
    if (status == skipStatus)
        GTEST_SKIP() << "cannot give up root to make a folder unreadable";
    EXPECT_EQ(status, 0) << "1: the files read, 2: the problems reported";
}

}  // namespace
