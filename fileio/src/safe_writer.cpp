// The writer every output goes through. A regular file (or a name not taken yet) is
// replaced whole: the bytes go to a new file in the same folder, which takes the name only
// when complete, so a failure or an interrupt leaves the earlier file as it was and no
// temporary file behind. A symbolic link keeps standing and the file it points to is
// replaced. A device, a pipe or a socket is written straight into: replacing it by a
// regular file would break it for every other program. The platform's part is in
// safe_writer_posix.cpp and safe_writer_windows.cpp.
#include "fileio/safe_writer.h"

#include <string_view>

namespace fileio {

void replaceFile(const std::string& path, std::string_view bytes)
{
    replaceFileWith(path, [bytes](const ByteSink& sink) { sink(bytes); });
}

}  // namespace fileio
