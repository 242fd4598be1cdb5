/*
 * Converts names between UTF-8 and the system's path form, collects the arguments as UTF-8, and
 * prepares and tests the standard streams. Each function chooses its Windows body or the other one
 * by _WIN32; outside Windows, names and arguments pass through as the bytes they are.
 */
#include "fileio/platform.h"

#ifdef _WIN32
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>
#else
#include <unistd.h>
#endif

#include <cstdio>

namespace fileio {

std::filesystem::path nativePath(std::string_view utf8Name)
{
#ifdef _WIN32
    // The char8_t type makes the path convert from UTF-8; plain char would be read in the system's
    // narrow encoding.
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8Name.data()), utf8Name.size()));
#else
    return std::filesystem::path(std::string(utf8Name));
#endif
}

std::string utf8Name(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
#else
    return path.string();
#endif
}

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    std::vector<std::string> args;
#ifdef _WIN32
    (void)argv;
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            const int wideSize = static_cast<int>(std::wcslen(wide[i]));
            // The first call only measures. The length passed leaves out the terminator, so size
            // does too: a lone é is one wide unit and gives 2 bytes.
            const int size = ::WideCharToMultiByte(CP_UTF8, 0, wide[i], wideSize, nullptr, 0, nullptr, nullptr);
            std::string arg(static_cast<std::size_t>(size), '\0');
            ::WideCharToMultiByte(CP_UTF8, 0, wide[i], wideSize, arg.data(), size, nullptr, nullptr);
            args.push_back(std::move(arg));
        }
        ::LocalFree(wide);
        if (count == argc)
            return args;
        args.clear();  // not the command line the C runtime split: fall back to argv
    }
#endif
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

void binaryStandardStreams()
{
#ifdef _WIN32
    // Flushed before the switch, so that text already buffered still goes out under the old mode.
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
#endif
}

bool isTerminal(int stream)
{
#ifdef _WIN32
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
    // A console that takes the escape sequences the progress line uses.
    const HANDLE h = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    // GetConsoleMode fails for a file or a pipe, so a redirected stream is no terminal.
    if (h == INVALID_HANDLE_VALUE || h == nullptr || ::GetConsoleMode(h, &mode) == 0)
        return false;
    // Where the mode is off, it is switched on here and stays on after the call.
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
#else
    return ::isatty(stream) != 0;
#endif
}

}  // namespace fileio
