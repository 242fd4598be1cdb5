// What the tests of faults through the real file system share besides tests/support:
// child processes that drop root or change their mounts.
#pragma once

#include "support/files.h"

#include <grp.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs_fixture {

namespace fs = std::filesystem;

inline constexpr uid_t nobody = 65534;
inline constexpr int skipStatus = 77;  // a child that cannot set up its fault

using test_support::names;
using test_support::readFile;
using test_support::TempDir;
using test_support::writeFile;

// Runs body in a child process; returns its exit status (body's result), or 128 + the
// signal that ended it.
inline int inChild(const std::function<int()>& body)
{
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        int status = 99;
        try {
            status = body();
        } catch (...) {
            status = 98;
        }
        ::_exit(status);
    }
    int status = 0;
    ::waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// In a child: gives up root for nobody, so that permissions apply.
inline bool becomeNobody()
{
    if (::geteuid() != 0)
        return true;
    return ::setgroups(0, nullptr) == 0 && ::setresgid(nobody, nobody, nobody) == 0 &&
           ::setresuid(nobody, nobody, nobody) == 0;
}

}  // namespace fs_fixture
