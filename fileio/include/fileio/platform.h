// The program's edges, the same on every platform: file names are UTF-8 text inside the
// program and turn into the operating system's own path form only at a file call;
// command-line arguments arrive as UTF-8; standard output and error carry the bytes
// written, with no line-end translation. Each platform has a file of its own:
// platform_posix.cpp, platform_windows.cpp.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace fileio {

// The path for a UTF-8 file name. On Windows it is UTF-16, so a name that the ANSI code
// page cannot hold still reaches its file; elsewhere the bytes are kept as they are.
std::filesystem::path nativePath(std::string_view utf8Name);

// The UTF-8 text of a path, for messages and for nativePath.
std::string utf8Name(const std::filesystem::path& path);
// The same with '/' between the path's parts on every platform.
std::string genericUtf8Name(const std::filesystem::path& path);
// The characters that end a part of a file name: '/', and on Windows '\' too.
std::string_view pathSeparators() noexcept;

// The command line's arguments, the program's name first, as UTF-8. On Windows they are
// read from the UTF-16 command line; argv (in the ANSI code page) is used elsewhere.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Puts standard output and standard error in binary mode on Windows (a line ends in LF
// there as everywhere); does nothing elsewhere.
void binaryStandardStreams();

// Keeps the memory allocator's pools for threads few. glibc gives each thread that allocates
// a pool of its own, up to eight per core, each reserving 64 MB of address space: on a
// machine of many cores a program of a few threads would then reserve gigabytes it never
// uses, and fail under an address-space limit (a small machine's, or prlimit's) with most
// of its memory free. Does nothing where the allocator is another.
void limitAllocatorPools() noexcept;

// True when the stream (1 standard output, 2 standard error) is a terminal that takes
// escape sequences; on Windows a console, switched to virtual-terminal processing.
bool isTerminal(int stream);

// The code of an error that comes as the operating system's own number, where the codes are
// those numbers (Windows' system errors); nullopt elsewhere.
std::optional<int> systemCodeOf(const std::error_code& ec) noexcept;
// The system's own number behind the C runtime's last failure, where the runtime keeps it
// beside errno (Windows); 0 elsewhere.
unsigned long runtimeSystemError() noexcept;

}  // namespace fileio
