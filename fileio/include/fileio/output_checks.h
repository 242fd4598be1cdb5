// Checks of the output names made before anything is read or written, so that no output
// destroys a file it was not asked to replace: no output may be one of the input files,
// however it is named, no two outputs may name the same file, and no output may be a folder.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace fileio {

struct NamedOutput {
    std::string option;  // what asked for it ("--ids")
    std::string path;    // as given; empty when the output was not asked for
};

// The problem, as a sentence without the program's name ("refusing to overwrite the input
// file facet0_0_1.dat"), when the outputs cannot be written as asked; nothing when they can.
// inputs are the files read ("-" is standard input); only a regular file among them can be
// overwritten.
std::optional<std::string> outputProblem(const std::vector<NamedOutput>& outputs,
                                         const std::vector<std::string>& inputs);

}  // namespace fileio
