/*
 * Lets one name stand for a plain file or for a member inside a package, and serves both through
 * the same calls. A member is read through file_, so file_ has to stay open while member_ is in
 * use.
 */
#include "facet/input.h"

#include "facet/package.h"

namespace facet {

InputSource::InputSource(const std::string& name)
{
    const std::optional<MemberPath> path = splitMemberPath(name);
    if (!path) {
        file_ = std::make_unique<FileSource>(name);
        return;
    }
    file_ = std::make_unique<FileSource>(path->package);
    // Needed only to find and open the member: the source it returns refers to *file_, not to this
    // local object.
    const Package package(*file_, path->package);
    const PackageMember* member = package.find(path->member);
    if (!member)
        throw fileio::IoError(fileio::io_code::FileNotFound);
    member_ = package.open(*file_, *member);
}

InputSource::InputSource(const std::string& packagePath, const Package& package, const PackageMember& member)
    : file_(std::make_unique<FileSource>(packagePath)), member_(package.open(*file_, member))
{
}

InputSource::~InputSource() = default;

std::uint64_t InputSource::size()
{
    return member_ ? member_->size() : file_->size();
}

std::size_t InputSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    return member_ ? member_->readAt(offset, out) : file_->readAt(offset, out);
}

void InputSource::close()
{
    file_->close();
}

bool memberExists(const std::string& name)
{
    const std::optional<MemberPath> path = splitMemberPath(name);
    if (!path)
        return false;
    try {
        FileSource file(path->package);
        const Package package(file, path->package);
        return package.find(path->member) != nullptr;
    } catch (const fileio::IoError&) {
        // A package that cannot be read counts as a hit, so that false is left for names that are
        // no member path and for members known to be absent.
        return true;
    }
}

}  // namespace facet
