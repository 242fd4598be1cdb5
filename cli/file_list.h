// Turns the command line's PATH arguments into the files to read: a file stands for
// itself, a folder for every *.dat file below it, a package (*.uop) for its members
// named PKG.uop/NAME, "-" for standard input. The result is sorted by path text.
#pragma once

#include "facet/resolve.h"

#include <string>
#include <vector>

namespace cli {

using facet::standardInputName;

// A file read out of a package whose tables were read when its name was resolved: the
// run opens it through them instead of reading the tables again.
struct PackagedFile {
    const facet::Package* package = nullptr;  // null: the file is opened by its name
    const facet::PackageMember* member = nullptr;
};

struct FileList {
    std::vector<std::string> files;     // sorted byte-wise, each file once
    std::vector<std::string> sources;   // for each file, the file it is read from: itself or a member's package
    std::vector<PackagedFile> packaged;  // for each file, its package's tables when they were read
    std::vector<std::string> problems;  // messages for standard error, in argument order
    std::vector<facet::Input> inputs;   // the inputs the files come from; they hold the tables
};

// True when name ends in ".dat", in any letter case (the platform's file dialog and
// wildcards do not tell case apart).
bool hasDatExtension(const std::string& name);

// What each PATH argument stands for, standard input offered.
std::vector<facet::Input> resolvePaths(const std::vector<std::string>& paths);

// The files the inputs stand for, in the order of their names; the list keeps the inputs.
FileList collectFiles(std::vector<facet::Input> inputs);
FileList collectFiles(const std::vector<std::string>& paths);

}  // namespace cli
