// The package commands of facetdump: listing a package's members and writing them out
// as files.
#pragma once

#include <string>
#include <vector>

namespace cli {

// --list: for each package a heading line, then one line per member: name, table, index,
// hash, stored size, size, method, separated by tabs. Several packages each stand under
// "==> PKG.uop <==". Returns the exit status.
int listPackages(const std::vector<std::string>& packages);

// --extract: writes the named members (all when names is empty) into folder byte for
// byte, each replacing a file of its name; the folder is made when missing. A member
// that fails does not stop the others. Returns the exit status.
int extractMembers(const std::string& folder, const std::string& package, const std::vector<std::string>& names);

}  // namespace cli
