// Checks of the output names made before anything is read, so that a run never destroys a
// file it was not asked to replace: no output may be one of the input files, however it is
// named, no two outputs may name the same file, and no output may be a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace cli {

struct NamedOutput {
    std::string option;  // "--ids"
    std::string path;    // as given; empty when the option was not given
};

// The line for standard error when the outputs cannot be written as asked (bad usage,
// exit status 2), nothing when they can. inputs are the files to read ("-" is standard
// input); only a regular file among them can be overwritten.
std::optional<std::string> outputProblem(const std::vector<NamedOutput>& outputs,
                                         const std::vector<std::string>& inputs);

}  // namespace cli
