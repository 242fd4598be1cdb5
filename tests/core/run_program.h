// Runs a built program in a folder and collects its exit status, standard output and
// standard error. Standard output may go to a named file instead (for example /dev/full),
// standard error to a descriptor the test holds (for example a terminal); both only on
// POSIX systems.
#pragma once

#include "facet_bytes.h"

#ifdef _WIN32
#include <windows.h>
#else
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

// AddressSanitizer and ThreadSanitizer need more address space than the memory limits of
// some tests give: BUILT_WITH_ASAN is set under either.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define BUILT_WITH_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define BUILT_WITH_ASAN 1
#endif
#endif

namespace testing_facet {

struct Result {
    int status = -1;
    std::string out;
    std::string err;
};

struct Redirect {
    std::string stdoutPath{};  // when not empty, standard output goes there and out stays empty
    int errFd = -1;          // when not -1, becomes standard error and err stays empty
    // When set, standard input is a pipe that gives these bytes and then ends (at most a
    // pipe's buffer, 64 KiB); otherwise it is /dev/null.
    std::optional<std::string> stdinBytes = std::nullopt;
};

#ifdef _WIN32

inline std::wstring widen(const std::string& utf8)
{
    const int size = ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), size);
    return wide;
}

// One argument as the C runtime's command-line splitting reads it back.
inline void appendQuoted(std::wstring& line, const std::wstring& arg)
{
    if (!line.empty())
        line += L' ';
    if (!arg.empty() && arg.find_first_of(L" \t\"") == std::wstring::npos) {
        line += arg;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (const wchar_t c : arg) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

inline HANDLE createInheritable(const std::filesystem::path& path)
{
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    return ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, &inherit,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

#endif

inline Result runProgram(const std::string& program, const std::vector<std::string>& args,
                         const std::filesystem::path& cwd, const Redirect& redirect = {})
{
    // New names for every run: on Windows a removed file may linger until every handle
    // to it is closed, and a file of that name cannot be made meanwhile.
    static int runs = 0;
    ++runs;
    const std::filesystem::path outFile = cwd / (".stdout" + std::to_string(runs));
    const std::filesystem::path errFile = cwd / (".stderr" + std::to_string(runs));
    Result r;
#ifdef _WIN32
    // Arguments are UTF-8, as the programs read them back from the UTF-16 command line.
    std::wstring line;
    appendQuoted(line, widen(program));
    for (const std::string& a : args)
        appendQuoted(line, widen(a));
    const HANDLE out = createInheritable(redirect.stdoutPath.empty() ? outFile : std::filesystem::path(redirect.stdoutPath));
    const HANDLE err = createInheritable(errFile);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = ::GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const bool started = out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         ::CreateProcessW(nullptr, line.data(), nullptr, nullptr, TRUE, 0, nullptr, cwd.c_str(),
                                          &startup, &process) != 0;
    const DWORD startError = started ? 0 : ::GetLastError();
    if (!started)
        r.err = "cannot start " + program + ": error " + std::to_string(startError) +
                (out == INVALID_HANDLE_VALUE || err == INVALID_HANDLE_VALUE ? " (output files)" : "");
    if (started) {
        ::WaitForSingleObject(process.hProcess, INFINITE);
        DWORD code = 0;
        if (::GetExitCodeProcess(process.hProcess, &code))
            r.status = static_cast<int>(code);
        ::CloseHandle(process.hThread);
        ::CloseHandle(process.hProcess);
    }
    if (out != INVALID_HANDLE_VALUE)
        ::CloseHandle(out);
    if (err != INVALID_HANDLE_VALUE)
        ::CloseHandle(err);
#else
    std::vector<std::string> argvText{program};
    argvText.insert(argvText.end(), args.begin(), args.end());
    std::vector<char*> argv;
    for (std::string& a : argvText)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    const std::string outPath = redirect.stdoutPath.empty() ? outFile.string() : redirect.stdoutPath;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (redirect.errFd == -1)
        posix_spawn_file_actions_addopen(&actions, 2, errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    else
        posix_spawn_file_actions_adddup2(&actions, redirect.errFd, 2);
    int in[2] = {-1, -1};
    if (redirect.stdinBytes && ::pipe(in) == 0) {
        posix_spawn_file_actions_adddup2(&actions, in[0], 0);
        posix_spawn_file_actions_addclose(&actions, in[1]);
    } else {
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (in[1] != -1) {
        ::close(in[0]);
        if (spawned == 0 && ::write(in[1], redirect.stdinBytes->data(), redirect.stdinBytes->size()) < 0)
            ::perror("writing the program's standard input");
        ::close(in[1]);
    }

    int status = 0;
    if (spawned == 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        r.status = WEXITSTATUS(status);
#endif
    if (redirect.stdoutPath.empty())
        r.out = readFile(outFile);
    if (redirect.errFd == -1)
        r.err += readFile(errFile);
    std::error_code ec;
    std::filesystem::remove(outFile, ec);
    std::filesystem::remove(errFile, ec);
    return r;
}

inline Result facetdump(const std::vector<std::string>& args, const std::filesystem::path& cwd,
                        const Redirect& redirect = {})
{
    return runProgram(FACETDUMP_EXE, args, cwd, redirect);
}

inline Result facetgen(const std::vector<std::string>& args, const std::filesystem::path& cwd)
{
    return runProgram(FACETGEN_EXE, args, cwd);
}

}  // namespace testing_facet
