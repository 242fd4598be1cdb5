/*
 * Follows symbolic links by their text and decides whether two names mean one file. sameTarget
 * asks sameFile first, which needs files that exist, and otherwise compares the absolute paths
 * that resolveLinks leads to.
 */
#include "fileio/paths.h"

#include "fileio/io_error.h"
#include "fileio/platform.h"

#include <filesystem>
#include <system_error>

namespace fileio {

namespace fs = std::filesystem;

std::string resolveLinks(const std::string& path)
{
    fs::path p = nativePath(path);
    for (int links = 0;; ++links) {
        std::error_code ec;
        // A missing name is no link either, so a dangling link yields the name it points to.
        if (!fs::is_symlink(fs::symlink_status(p, ec)))
            return utf8Name(p);
        // Forty links are followed; one more throws, which ends a cycle such as a -> b -> a.
        if (links == 40)
            throw IoError(io_code::InvalidFilename);
        const fs::path to = fs::read_symlink(p, ec);
        if (ec)
            return utf8Name(p);
        // A relative link counts from its own folder: /x/a holding b leads to /x/b.
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
}

bool sameFile(const std::string& a, const std::string& b) noexcept
{
    std::error_code ec;
    const bool same = fs::equivalent(nativePath(a), nativePath(b), ec);
    return !ec && same;
}

bool sameTarget(const std::string& a, const std::string& b) noexcept
{
    if (sameFile(a, b))
        return true;
    try {
        // At least one is not there yet: compare where each would be made.
        std::error_code ec;
        const fs::path pa = fs::weakly_canonical(fs::absolute(nativePath(resolveLinks(a))), ec);
        if (ec)
            return false;
        const fs::path pb = fs::weakly_canonical(fs::absolute(nativePath(resolveLinks(b))), ec);
        return !ec && pa == pb;
    } catch (...) {
        // resolveLinks throws on a link cycle, which must not leave a noexcept function.
        return false;
    }
}

}  // namespace fileio
