// Replacing a file whole: the new bytes go to a temporary file in the same folder, which
// takes the target's name only when complete, so a failure never damages an earlier file.
#pragma once

#include <string>
#include <string_view>

namespace fileio {

// Replaces the file at path with bytes. Raises IoError with the failure's code.
void replaceFile(const std::string& path, std::string_view bytes);

}  // namespace fileio
