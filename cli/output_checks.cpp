/*
 * Compares each output path with the inputs and with the other outputs, and returns the message
 * for the first clash found. It only looks at the file system and changes nothing there.
 */
#include "output_checks.h"

#include "fileio/paths.h"
#include "fileio/platform.h"

#include <filesystem>
#include <system_error>

namespace cli {

namespace fs = std::filesystem;

std::optional<std::string> outputProblem(const std::vector<NamedOutput>& outputs,
                                         const std::vector<std::string>& inputs)
{
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        const NamedOutput& out = outputs[i];
        if (out.path.empty())
            continue;
        // With an error code these queries don't throw; an output that does not exist yet simply
        // counts as no folder.
        std::error_code ec;
        if (fs::is_directory(fileio::nativePath(out.path), ec))
            return "facetdump: cannot write " + out.path + ": it is a folder";
        for (const std::string& in : inputs) {
            // Writing into a pipe or a device that is also read destroys nothing.
            if (in != "-" && fs::is_regular_file(fileio::nativePath(in), ec) && fileio::sameFile(in, out.path))
                return "facetdump: refusing to overwrite the input file " + in;
        }
        // Looking only at earlier outputs checks each pair once: with three outputs, 1 against 0,
        // then 2 against 0 and 1.
        for (std::size_t j = 0; j < i; ++j) {
            if (!outputs[j].path.empty() && fileio::sameTarget(outputs[j].path, out.path))
                return "facetdump: " + outputs[j].option + " and " + out.option + " name the same file " +
                       out.path;
        }
    }
    return std::nullopt;
}

}  // namespace cli
