// What a name typed or given by a user stands for, decided once for both front ends: a
// facet file, a folder, a package (FacetX.uop, read as its members), a member of one
// (PKG.uop/NAME, also PKG.uop\NAME on Windows), all members of one (PKG.uop/*), standard
// input, or nothing.
#pragma once

#include "facet/package.h"

#include <optional>
#include <string>
#include <vector>

namespace facet {

// The name that stands for standard input on the command line.
inline constexpr const char* standardInputName = "-";

enum class InputKind {
    Missing,        // nothing of that name, or a member the package does not hold
    File,           // a file to read as a facet file (also a device or a pipe)
    Folder,         // a folder: its *.dat files
    Package,        // a package file (*.uop): its members
    Member,         // PKG.uop/NAME: a member the package holds, or of a package whose
                    // tables cannot be read (the run then says why)
    StandardInput,  // "-", where standard input is offered
    AllMembers,     // PKG.uop/* for a package file PKG.uop: every member, as the package
};

enum class StandardInput { Offered, NotOffered };

// What name stands for. A name is taken as typed (relative to the current folder); an
// existing file or folder wins over a member of the same name.
InputKind resolveInput(const std::string& name, StandardInput standardInput = StandardInput::NotOffered);

// The name of a package's member as the front ends show and take it: PKG.uop/NAME.
std::string memberPath(const std::string& package, const std::string& member);

// The name that stands for every member of a package: PKG.uop/*.
inline constexpr const char* allMembersName = "*";
std::string allMembersPath(const std::string& package);
// The package of a name PKG.uop/* (PKG.uop\* also on Windows) where PKG.uop is a file
// and no file of that very name exists; otherwise nothing.
std::optional<std::string> allMembersPackage(const std::string& name);

// The members of the package file at package, in name order. Raises IoError when it
// cannot be read, PackageError when it is damaged.
std::vector<PackageMember> readPackageMembers(const std::string& package);

// The names memberPath(package, NAME) of every member, in name order; raises as above.
std::vector<std::string> packageMembers(const std::string& package);

}  // namespace facet
