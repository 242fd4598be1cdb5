#include "file_list.h"

#include "input_output.h"

#include "fileio/io_error.h"
#include "fileio/platform.h"
#include "fileio/shown_name.h"
#include "facet/dump_line.h"
#include "facet/run.h"

#include <algorithm>
#include <filesystem>
#include <unordered_map>
#include <unordered_set>

namespace cli {

namespace fs = std::filesystem;

bool hasDatExtension(const std::string& name)
{
    if (name.size() < 4)
        return false;
    const std::string_view ext = std::string_view(name).substr(name.size() - 4);
    return ext[0] == '.' && (ext[1] | 0x20) == 'd' && (ext[2] | 0x20) == 'a' && (ext[3] | 0x20) == 't';
}

namespace {

// A found file's name in UTF-8, with '/' between its components on every platform (on
// Windows the walk joins them with backslashes, after a folder that may be typed with '/').
std::string walkedName(const fs::path& path)
{
    return fileio::genericUtf8Name(path);
}

// Byte-wise order of path texts, where on Windows a backslash counts as the '/' it stands
// for: the same order on every platform.
bool pathTextLess(const std::string& a, const std::string& b)
{
    const std::string_view separators = fileio::pathSeparators();
    // One separator: the texts' own bytes, compared as unsigned (memcmp), are the order.
    if (separators.size() == 1)
        return a < b;
    const auto unify = [&](char c) { return separators.find(c) != std::string_view::npos ? '/' : c; };
    return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [&](char x, char y) {
        return static_cast<unsigned char>(unify(x)) < static_cast<unsigned char>(unify(y));
    });
}

// Adds the *.dat files below folder. Symbolic links to folders are not followed, so a
// link loop cannot make the walk endless; a folder that cannot be listed is reported
// and the walk goes on with its siblings.
void walk(const fs::path& folder, std::vector<std::string>& files, std::vector<std::string>& problems)
{
    std::error_code ec;
    fs::directory_iterator it(folder, ec);
    const fs::directory_iterator end;
    for (; !ec && it != end; it.increment(ec)) {
        const fs::directory_entry& entry = *it;
        std::error_code typeEc;
        if (entry.is_symlink(typeEc)) {
            if (entry.is_regular_file(typeEc) && hasDatExtension(fileio::utf8Name(entry.path().filename())))
                files.push_back(walkedName(entry.path()));
        } else if (entry.is_directory(typeEc)) {
            walk(entry.path(), files, problems);
        } else if (entry.is_regular_file(typeEc) && hasDatExtension(fileio::utf8Name(entry.path().filename()))) {
            files.push_back(walkedName(entry.path()));
        }
    }
    if (ec)
        problems.push_back(readFailure(walkedName(folder), fileio::IoError(fileio::ioCodeFromErrorCode(ec), ec)));
}

}  // namespace

std::vector<facet::Input> resolvePaths(const std::vector<std::string>& paths)
{
    std::vector<facet::Input> inputs;
    for (const std::string& path : paths)
        inputs.push_back(facet::resolveInput(path, facet::StandardInput::Offered));
    return inputs;
}

FileList collectFiles(std::vector<facet::Input> inputs)
{
    // Each file with the file it is read from, and what tells it from another name of the
    // same file: the file's real path; for a member, its package's real path and its name.
    // A member of a package no other argument names is that package's alone: it needs
    // no identity (which would cost as much memory as the rest of the list).
    struct Found {
        std::string name;
        std::string source;
        PackagedFile packaged;
        std::string identity;
        bool alone = false;
    };
    const auto realName = [](const std::string& name) {
        std::error_code ec;
        const fs::path real = fs::canonical(fileio::nativePath(name), ec);
        return ec ? name : fileio::utf8Name(real);
    };
    std::unordered_map<std::string, int> namingPackage;  // arguments that name each package
    for (const facet::Input& input : inputs) {
        if (input.kind == facet::InputKind::Package || input.kind == facet::InputKind::AllMembers ||
            input.kind == facet::InputKind::Member)
            ++namingPackage[realName(input.path)];
    }
    std::vector<Found> found;
    FileList list;
    for (const facet::Input& input : inputs) {
        switch (input.kind) {
        case facet::InputKind::Folder: {
            std::vector<std::string> walked;
            const std::size_t problemsBefore = list.problems.size();
            walk(fileio::nativePath(input.path), walked, list.problems);
            if (walked.empty() && list.problems.size() == problemsBefore)
                list.problems.push_back("facetdump: " + fileio::shownName(input.path) + " holds no .dat files");
            for (std::string& file : walked) {
                std::string identity = realName(file);
                found.push_back({file, file, {}, std::move(identity)});
            }
            break;
        }
        case facet::InputKind::Package:
        case facet::InputKind::AllMembers:
            // A package is read like a folder of its members; a damaged one is reported.
            // PKG.uop/* is the package itself.
            try {
                const facet::Package& package = input.packageOrThrow();
                const std::vector<facet::PackageMember>& members = package.members();
                if (members.empty())
                    list.problems.push_back("facetdump: " + fileio::shownName(input.path) + " holds no members");
                const std::string real = realName(input.path);
                const bool alone = namingPackage[real] == 1;
                found.reserve(found.size() + members.size());
                for (const facet::PackageMember& m : members)
                    found.push_back({facet::memberPath(input.path, m.name), input.path, {&package, &m},
                                     alone ? std::string() : real + "/" + m.name, alone});
            } catch (const std::exception& e) {
                list.problems.push_back(readFailure(input.path, e));
            }
            break;
        case facet::InputKind::Member: {
            const facet::PackageMember* m = input.memberEntry();
            // The entry's own name: the name as typed may differ in letter case.
            std::string identity = m ? realName(input.path) + "/" + m->name : realName(input.name);
            found.push_back({input.name, input.path, {m ? &*input.package : nullptr, m}, std::move(identity)});
            break;
        }
        case facet::InputKind::File:
        case facet::InputKind::StandardInput: found.push_back({input.name, input.path, {}, realName(input.name)}); break;
        case facet::InputKind::Missing:
            list.problems.push_back(facet::missingFileMessage(fileio::shownName(input.name)));
            break;
        }
    }
    // Each file once, however it was named (a folder and a file in it, a link to it):
    // the first name in sorted order stands for it.
    std::sort(found.begin(), found.end(), [](const Found& a, const Found& b) { return pathTextLess(a.name, b.name); });
    std::unordered_set<std::string> seen;
    list.files.reserve(found.size());
    list.sources.reserve(found.size());
    list.packaged.reserve(found.size());
    for (Found& f : found) {
        if (f.alone || seen.insert(std::move(f.identity)).second) {
            list.files.push_back(std::move(f.name));
            list.sources.push_back(std::move(f.source));
            list.packaged.push_back(f.packaged);
        }
    }
    found = {};
    list.inputs = std::move(inputs);
    return list;
}

FileList collectFiles(const std::vector<std::string>& paths) { return collectFiles(resolvePaths(paths)); }

}  // namespace cli
