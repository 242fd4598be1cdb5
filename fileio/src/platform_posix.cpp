// The program's edges on POSIX systems: names are bytes, taken as UTF-8 as they are.
#include "fileio/platform.h"

#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace fileio {

std::filesystem::path nativePath(std::string_view utf8Name)
{
    return std::filesystem::path(std::string(utf8Name));
}

std::string utf8Name(const std::filesystem::path& path)
{
    return path.string();
}

// Separators are already slashes here, so the generic form equals the one utf8Name gives.
std::string genericUtf8Name(const std::filesystem::path& path)
{
    return path.string();
}

// A backslash is an ordinary character in a POSIX name and must not split it.
std::string_view pathSeparators() noexcept
{
    return "/";
}

std::vector<std::string> utf8Arguments(int argc, char** argv)
{
    std::vector<std::string> args;
    for (int i = 0; i < argc; ++i)
        args.emplace_back(argv[i]);
    return args;
}

// POSIX streams have no text mode to leave.
void binaryStandardStreams() {}

void limitAllocatorPools() noexcept
{
#if defined(__GLIBC__)
    // Four pools serve the run's threads and the pool's workers with little contention:
    // their hot paths allocate whole blocks, rarely.
    mallopt(M_ARENA_MAX, 4);
#endif
}

bool isTerminal(int stream)
{
    return ::isatty(stream) != 0;
}

// No error is translated here, whatever its category, so callers must handle the empty result.
std::optional<int> systemCodeOf(const std::error_code&) noexcept
{
    return std::nullopt;
}

unsigned long runtimeSystemError() noexcept
{
    return 0;
}

}  // namespace fileio
