// The program's edges, the same on every platform: file names are UTF-8 text inside the
// program and turn into the operating system's own path form only at a file call;
// command-line arguments arrive as UTF-8; standard output and error carry the bytes
// written, with no line-end translation.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fileio {

// The path for a UTF-8 file name. On Windows it is UTF-16, so a name that the ANSI code
// page cannot hold still reaches its file; elsewhere the bytes are kept as they are.
std::filesystem::path nativePath(std::string_view utf8Name);

// The UTF-8 text of a path, for messages and for nativePath.
std::string utf8Name(const std::filesystem::path& path);

// The command line's arguments, the program's name first, as UTF-8. On Windows they are
// read from the UTF-16 command line; argv (in the ANSI code page) is used elsewhere.
std::vector<std::string> utf8Arguments(int argc, char** argv);

// Puts standard output and standard error in binary mode on Windows (a line ends in LF
// there as everywhere); does nothing elsewhere.
void binaryStandardStreams();

// True when the stream (1 standard output, 2 standard error) is a terminal that takes
// escape sequences; on Windows a console, switched to virtual-terminal processing.
bool isTerminal(int stream);

}  // namespace fileio
