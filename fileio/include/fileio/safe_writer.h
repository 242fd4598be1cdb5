// The writer every output of the program goes through.
// - A regular file, or a name not taken yet, is replaced whole: the bytes go to a new file
//   in the same folder that takes the name only when complete, so a failure or an
//   interrupt never damages the earlier file and leaves no temporary file behind. The
//   replaced file keeps its permission bits, and its owner and group where the process
//   may set them. A file that replaces another is on the disk before it takes the name; a
//   new name, with nothing to lose, does not wait for the disk.
// - A symbolic link stays; the file it points to is replaced.
// - A device, a pipe or a socket (/dev/null, /dev/stdout, a named pipe, NUL) is written
//   straight into, as a shell's redirection would.
// - A folder is refused with "File access denied".
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace fileio {

// Takes the next bytes of the file being written; raises IoError when they cannot be
// written.
using ByteSink = std::function<void(std::string_view)>;

// Writes bytes to path by the rules above. Raises IoError with the failure's code.
void replaceFile(const std::string& path, std::string_view bytes);

// Writes to path, by the rules above, the bytes produce hands to its sink, piece by piece,
// so a file of any size costs no more memory than its largest piece. An exception from
// produce (or from the sink) fails the write like an I/O error: the earlier file stays as
// it was, no temporary file is left, and the exception is passed on.
void replaceFileWith(const std::string& path, const std::function<void(const ByteSink&)>& produce);

// Where unnamed temporary files exist (Linux), whether to use them; tests turn them off
// to reach the named temporary file that file systems without them get.
void useUnnamedTemporaries(bool allowed);

}  // namespace fileio
