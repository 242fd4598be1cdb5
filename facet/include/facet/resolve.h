// What a name typed or given by a user stands for, decided once for both front ends: a
// facet file, a folder, a package (FacetX.uop, read as its members), a member of one
// (PKG.uop/NAME, also PKG.uop\NAME on Windows), all members of one (PKG.uop/*), standard
// input, or nothing.
#pragma once

#include "facet/package.h"

#include <exception>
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

// A name parsed once: what it stands for, and the package's tables when they were read to
// tell, so that no caller splits the name or reads the tables again.
struct Input {
    InputKind kind = InputKind::Missing;
    std::string name;    // as given
    std::string path;    // the package for Package, Member and AllMembers; otherwise name
    std::string member;  // Member: the member's name as given (its letter case may differ)
    // Package, Member and AllMembers: the package as read to resolve the name, its members
    // in name order; nothing when it could not be read, and packageError says why (such a
    // member is still a Member: its run says why).
    std::optional<Package> package;
    std::exception_ptr packageError;

    // The package, or the error that reading it met (for other kinds, that of a missing file).
    const Package& packageOrThrow() const;
    // The package's members; none when it could not be read, or for other kinds.
    const std::vector<PackageMember>& members() const;
    // Member: its entry in the package's table; null when the table could not be read.
    const PackageMember* memberEntry() const;
};

// What name stands for. A name is taken as typed (relative to the current folder); an
// existing file or folder wins over a member of the same name. The package's tables are
// read for a package, a member and all members of one.
Input resolveInput(const std::string& name, StandardInput standardInput = StandardInput::NotOffered);

// The name of a package's member as the front ends show and take it: PKG.uop/NAME.
std::string memberPath(const std::string& package, const std::string& member);

// The name that stands for every member of a package: PKG.uop/*.
inline constexpr const char* allMembersName = "*";
std::string allMembersPath(const std::string& package);
// The package of a name PKG.uop/* (PKG.uop\* also on Windows) where PKG.uop is a file
// and no file of that very name exists; otherwise nothing.
std::optional<std::string> allMembersPackage(const std::string& name);

// The package file at package, its file closed again: named package, its members in name
// order. Raises IoError when it cannot be read, PackageError when it is damaged.
Package readPackage(const std::string& package);

// Its members alone; raises as above.
std::vector<PackageMember> readPackageMembers(const std::string& package);

}  // namespace facet
