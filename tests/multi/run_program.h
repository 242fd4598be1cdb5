// Runs a built program in a folder and collects its exit status, standard output and
// standard error; standard error may instead go to a terminal the test holds.
#pragma once

#include "facet_bytes.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace multi_test {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

// errFd, when not -1, becomes the program's standard error instead of a file.
inline Result runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, int errFd = -1)
{
    const std::filesystem::path outFile = cwd / ".stdout";
    const std::filesystem::path errFile = cwd / ".stderr";
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    posix_spawn_file_actions_addopen(&actions, 1, ".stdout", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (errFd == -1)
        posix_spawn_file_actions_addopen(&actions, 2, ".stderr", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, errFd, 2);
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);

    Result r;
    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
    r.out = testing_facet::readFile(outFile);
    r.err = testing_facet::readFile(errFile);
    std::error_code ec;
    std::filesystem::remove(outFile, ec);
    std::filesystem::remove(errFile, ec);
    return r;
}

inline Result facetdump(const std::vector<std::string>& args, const std::filesystem::path& cwd, int errFd = -1)
{
    return runProgram(FACETDUMP_EXE, args, cwd, errFd);
}

}  // namespace multi_test
