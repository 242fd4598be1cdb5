#include "facet/resolve.h"

#include "facet/input.h"
#include "fileio/platform.h"

#include <filesystem>
#include <system_error>

namespace facet {

namespace fs = std::filesystem;

InputKind resolveInput(const std::string& name, StandardInput standardInput)
{
    if (standardInput == StandardInput::Offered && name == standardInputName)
        return InputKind::StandardInput;
    std::error_code ec;
    const fs::file_status status = fs::status(fileio::nativePath(name), ec);
    if (!ec && fs::exists(status)) {
        if (fs::is_directory(status))
            return InputKind::Folder;
        if (fs::is_regular_file(status) && hasUopExtension(name))
            return InputKind::Package;
        return InputKind::File;
    }
    if (allMembersPackage(name))
        return InputKind::AllMembers;
    return memberExists(name) ? InputKind::Member : InputKind::Missing;
}

std::string allMembersPath(const std::string& package) { return memberPath(package, allMembersName); }

std::optional<std::string> allMembersPackage(const std::string& name)
{
    std::optional<MemberPath> path = splitMemberPath(name);
    if (!path || path->member != allMembersName)
        return std::nullopt;
    return std::move(path->package);
}

std::string memberPath(const std::string& package, const std::string& member) { return package + "/" + member; }

std::vector<PackageMember> readPackageMembers(const std::string& package)
{
    FileSource file(package);
    const Package p(file, package);
    std::vector<PackageMember> members = p.members();
    file.close();
    return members;
}

std::vector<std::string> packageMembers(const std::string& package)
{
    std::vector<std::string> names;
    for (const PackageMember& m : readPackageMembers(package))
        names.push_back(memberPath(package, m.name));
    return names;
}

}  // namespace facet
