/*
 * Tests each named output in turn for being a folder, for overwriting an input and for clashing
 * with an earlier output. The first problem found comes back as a sentence; the file system is
 * only read.
 */
#include "fileio/output_checks.h"

#include "fileio/paths.h"
#include "fileio/platform.h"

#include <filesystem>
#include <system_error>

namespace fileio {

namespace fs = std::filesystem;

std::optional<std::string> outputProblem(const std::vector<NamedOutput>& outputs,
                                         const std::vector<std::string>& inputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedOutput& out = outputs[i];
        // An empty path takes part in no check, neither here nor as the earlier half of a pair
        // below.
        if (out.path.empty())
            continue;
        std::error_code ec;
        if (fs::is_directory(nativePath(out.path), ec))
            return "cannot write " + out.path + ": it is a folder";
        for (const std::string& in : inputs) {
            // Writing into a pipe or a device that is also read destroys nothing.
            if (in != "-" && fs::is_regular_file(nativePath(in), ec) && sameFile(in, out.path))
                return "refusing to overwrite the input file " + in;
        }
        // Only earlier outputs are compared, so each pair is met once: output 2 against 0 and 1.
        for (std::size_t j = 0; j < i; ++j) {
            if (!outputs[j].path.empty() && sameTarget(outputs[j].path, out.path))
                return outputs[j].option + " and " + out.option + " name the same file " + out.path;
        }
    }
    return std::nullopt;
}

}  // namespace fileio
