// The inputs a user can name: a facet file, or a member of a package named PKG.uop/NAME
// (PKG.uop\NAME also on Windows), read in place.
#pragma once

#include "facet/byte_stream.h"
#include "facet/package.h"

#include <memory>
#include <string>

namespace facet {

class InputSource final : public BlockSource {
public:
    // Opens name. A member the package does not hold raises IoError code 2, as a missing
    // file does; a damaged package raises PackageError.
    explicit InputSource(const std::string& name);
    // Opens member of the package at packagePath, whose tables were read already (as
    // package): the tables are not read again.
    InputSource(const std::string& packagePath, const Package& package, const PackageMember& member);
    ~InputSource() override;
    InputSource(const InputSource&) = delete;
    InputSource& operator=(const InputSource&) = delete;

    std::uint64_t size() override;
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;
    // Closes the file (the package's for a member), checked.
    void close();
    // True for a package member, whose bytes may be costly to reach out of order.
    bool isMember() const noexcept { return member_ != nullptr; }

private:
    std::unique_ptr<FileSource> file_;
    std::unique_ptr<BlockSource> member_;  // null for a plain file
};

// True when name is PKG.uop/NAME for a package file PKG.uop that holds the member NAME,
// or whose tables cannot be read (the run then says why).
bool memberExists(const std::string& name);

}  // namespace facet
