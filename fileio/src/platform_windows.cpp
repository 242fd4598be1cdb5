// The program's edges on Windows: names are UTF-16 there, arguments come from the UTF-16
// command line, and the system's error numbers are the codes.
#include "fileio/platform.h"

#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>

namespace fileio {

std::filesystem::path nativePath(std::string_view utf8Name)
{
    return std::filesystem::path(std::u8string(reinterpret_cast<const char8_t*>(utf8Name.data()), utf8Name.size()));
}

std::string utf8Name(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string genericUtf8Name(const std::filesystem::path& path)
{
    const std::u8string text = path.generic_u8string();
    return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

std::string_view pathSeparators() noexcept
{
    return "/\\";
}

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    std::vector<std::string> args;
    int count = 0;
    if (wchar_t** wide = ::CommandLineToArgvW(::GetCommandLineW(), &count)) {
        for (int i = 0; i < count; ++i) {
            const int wideSize = static_cast<int>(std::wcslen(wide[i]));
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
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

void limitAllocatorPools() noexcept {}

void binaryStandardStreams()
{
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

bool isTerminal(int stream)
{
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
    // A console that takes the escape sequences the progress line uses.
    const HANDLE h = ::GetStdHandle(stream == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE);
    DWORD mode = 0;
    if (h == INVALID_HANDLE_VALUE || h == nullptr || ::GetConsoleMode(h, &mode) == 0)
        return false;
    return (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0 ||
           ::SetConsoleMode(h, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING) != 0;
}

std::optional<int> systemCodeOf(const std::error_code& ec) noexcept
{
    // Windows system errors already are the numbers the codes were taken from.
    if (ec.category() == std::system_category())
        return ec.value();
    return std::nullopt;
}

unsigned long runtimeSystemError() noexcept
{
    return _doserrno;
}

}  // namespace fileio
