// Questions about what file a name stands for, asked before a program reads or writes
// anything: is an output one of the inputs, do two outputs name the same file.
#pragma once

#include <string>

namespace fileio {

// The file a write to path lands in: symbolic links followed to their end, also to a
// target that does not exist yet (as a shell's redirection does). A link loop or a chain
// longer than 40 links raises IoError (code 3).
std::string resolveLinks(const std::string& path);

// True when a and b name one existing file, however each is named: the same path,
// another path, a hard link, a symbolic link to it. False when either does not exist.
bool sameFile(const std::string& a, const std::string& b) noexcept;

// True when writing to a and writing to b would write the same file: one existing file,
// or one place for a file that is not there yet.
bool sameTarget(const std::string& a, const std::string& b) noexcept;

}  // namespace fileio
