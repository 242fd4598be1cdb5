/*
 * Turns a name into an Input: standard input, a folder, a package, a plain file, or one or all
 * members of a package. The file system is asked first, and a name is split into package and
 * member only when nothing is found under it. A package that cannot be read does not stop
 * resolveInput(): the exception is kept in the Input, and packageOrThrow() raises it once the
 * tables are needed.
 */
#include "facet/resolve.h"

#include "fileio/platform.h"

#include <filesystem>
#include <system_error>

namespace facet {

namespace fs = std::filesystem;

const Package& Input::packageOrThrow() const
{
    // With neither a package nor a stored error, as for a plain file, the caller gets
    // FileNotFound.
    if (!package)
        std::rethrow_exception(packageError ? packageError
                                            : std::make_exception_ptr(fileio::IoError(fileio::io_code::FileNotFound)));
    return *package;
}

const std::vector<PackageMember>& Input::members() const
{
    // Static, so that the reference returned for an Input without a package stays valid.
    static const std::vector<PackageMember> none;
    return package ? package->members() : none;
}

const PackageMember* Input::memberEntry() const
{
    return kind == InputKind::Member && package ? package->find(member) : nullptr;
}

namespace {

// Reads the package at input.path into input, or the error that reading met.
void readTables(Input& input)
{
    try {
        input.package = readPackage(input.path);
    } catch (const std::exception&) {
        input.packageError = std::current_exception();
    }
}

}  // namespace

Input resolveInput(const std::string& name, StandardInput standardInput)
{
    Input input;
    input.name = name;
    input.path = name;
    if (standardInput == StandardInput::Offered && name == standardInputName) {
        input.kind = InputKind::StandardInput;
        return input;
    }
    std::error_code ec;
    const fs::file_status status = fs::status(fileio::nativePath(name), ec);
    // A failed status query is handled like a missing file and goes on to the split.
    if (!ec && fs::exists(status)) {
        if (fs::is_directory(status)) {
            input.kind = InputKind::Folder;
        } else if (fs::is_regular_file(status) && hasUopExtension(name)) {
            input.kind = InputKind::Package;
            readTables(input);
        } else {
            input.kind = InputKind::File;
        }
        return input;
    }
    std::optional<MemberPath> split = splitMemberPath(name);
    if (!split)
        return input;
    input.path = std::move(split->package);
    readTables(input);
    if (split->member == allMembersName) {
        // Set even when the package could not be read; packageError then holds the reason.
        input.kind = InputKind::AllMembers;
    } else if (!input.package || input.package->find(split->member)) {
        // An unreadable package also counts as Member, so its own error is reported rather than a
        // missing file.
        input.kind = InputKind::Member;
        input.member = std::move(split->member);
    } else {
        // The package was read but lacks the member: path and package go back to what a name that
        // does not split gets.
        input.path = name;
        input.package.reset();
    }
    return input;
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

Package readPackage(const std::string& package)
{
    FileSource file(package);
    Package p(file, package);
    file.close();
    return p;
}

std::vector<PackageMember> readPackageMembers(const std::string& package) { return readPackage(package).members(); }

}  // namespace facet
