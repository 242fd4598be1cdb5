// A program ended from outside while it writes an output (by the Task Manager, a closed
// console window, a shut-down) leaves the file it was replacing as it was, and no temporary
// beside it.
#include "fileio/platform.h"
#include "support/files.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using test_support::names;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

TEST(Writer, EndedDuringTheWriteLeavesNothing)
{
    TempDir dir;
    const std::filesystem::path out = dir / "IDs.txt";
    writeFile(out, std::string_view("2D / KR\r\n"));

    // Half a gigabyte: the write lasts long enough to be caught in the middle.
    std::wstring line = L"\"" + fileio::nativePath(WRITE_WHOLE).wstring() + L"\" \"" + out.wstring() + L"\" 536870912";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    ASSERT_TRUE(CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                               &process));

    // Ends the program as soon as its temporary shows beside the file.
    bool caught = false;
    for (int waited = 0; waited < 60000 && !caught; ++waited) {
        caught = names(dir.path()).size() > 1;
        if (!caught && WaitForSingleObject(process.hProcess, 1) == WAIT_OBJECT_0)
            break;
    }
    TerminateProcess(process.hProcess, 9);
    WaitForSingleObject(process.hProcess, INFINITE);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    if (!caught)
        GTEST_SKIP() << "the write ended before it could be caught";

    // The system closes the ended program's handles; allow it a moment.
    for (int i = 0; i < 100 && names(dir.path()).size() > 1; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(names(dir.path()), std::vector<std::string>{"IDs.txt"});
    EXPECT_EQ(readFile(out), "2D / KR\r\n");
}
