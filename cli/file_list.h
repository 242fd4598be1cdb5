// Turns the command line's PATH arguments into the files to read: a file stands for
// itself, a folder for every *.dat file below it, a package (*.uop) for its members
// named PKG.uop/NAME, "-" for standard input. The result is sorted by path text.
#pragma once

#include "facet/resolve.h"

#include <string>
#include <vector>

namespace cli {

using facet::standardInputName;

struct FileList {
    std::vector<std::string> files;     // sorted byte-wise, each file once
    std::vector<std::string> sources;   // for each file, the file it is read from: itself or a member's package
    std::vector<std::string> problems;  // messages for standard error, in argument order
};

// True when name ends in ".dat", in any letter case (the platform's file dialog and
// wildcards do not tell case apart).
bool hasDatExtension(const std::string& name);

// What each PATH argument stands for, standard input offered.
std::vector<facet::Input> resolvePaths(const std::vector<std::string>& paths);

// The files the inputs stand for, in the order of their names.
FileList collectFiles(const std::vector<facet::Input>& inputs);
FileList collectFiles(const std::vector<std::string>& paths);

}  // namespace cli
