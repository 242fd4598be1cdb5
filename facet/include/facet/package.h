// The package container the client ships its facet files in (FacetX.uop): a header, a
// chain of tables of entries, and each member's bytes stored or zlib-compressed. A
// package holds hashes, not names; its members are named <stem>_<table>_<index>.dat.
//
// A damaged header or table fails the whole package; a damaged member fails only when it
// is read, like an I/O error of that member. Both raise PackageError, which names the
// package and says what is wrong.
#pragma once

#include "facet/byte_stream.h"
#include "fileio/io_error.h"

#include <algorithm>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facet {

// The code of a PackageError: the operating system's "file is corrupted" number.
inline constexpr int damagedPackageCode = 1392;

// Its subject is the package; what() is "PKG: DETAIL", and detail() alone ("damaged
// package: ...", "damaged member NAME: ...") suits a message that names the package already.
class PackageError : public fileio::IoError {
public:
    PackageError(const std::string& package, std::string detail)
        : fileio::IoError(damagedPackageCode, package, std::move(detail))
    {
    }
};

enum class PackageMethod : std::uint16_t { Stored = 0, Zlib = 1 };

struct PackageMember {
    std::string name;            // <stem>_<table>_<index>.dat
    std::uint32_t table = 0;     // the table's place in the chain, from 0
    std::uint32_t index = 0;     // the entry's place in its table, from 0
    std::uint64_t offset = 0;    // of the member's data header
    std::uint32_t headerLength = 0;
    std::uint32_t storedSize = 0;
    std::uint32_t size = 0;
    std::uint64_t hash = 0;
    std::uint16_t method = 0;    // see PackageMethod; other values fail when read
};

// "stored", "zlib", or "method N".
std::string methodName(std::uint16_t method);

// The hash as 16 hexadecimal digits.
std::string hashText(std::uint64_t hash);

// True when name ends in ".uop", in any letter case.
bool hasUopExtension(std::string_view name);

// Where the inflate of a zlib member can start again without the bytes before: about every
// spacing() inflated bytes, at the end of a deflate block, the compressed position (to the
// bit) and the 32 KB of history the next bytes may refer to, kept deflated. The first
// inflate of the member adds them as it goes; a later read starts from the one before it.
// Shared by threads: one inflates while another reads from the points already known.
class AccessPoints {
public:
    static constexpr std::uint64_t defaultSpacing = std::uint64_t{1} << 20;
    // At most about this many points for a member: a 4 GB one keeps one every 4 MB.
    static constexpr std::uint64_t mostPoints = 1024;

    // For a member of size inflated bytes.
    explicit AccessPoints(std::uint64_t size = 0) : spacing_(std::max(defaultSpacing, size / mostPoints)) {}
    std::uint64_t spacing() const noexcept { return spacing_; }

    struct Point {
        std::uint64_t out = 0;    // inflated bytes before it
        std::uint64_t in = 0;     // compressed bytes before it, from the member's data on
        int bits = 0;             // of the byte before in, still to be read
        std::uint32_t windowLength = 0;
        std::vector<std::uint8_t> window;  // the history, deflated
    };

    // Whether a point at out would be kept: the first after the last one by spacing.
    bool wants(std::uint64_t out) const;
    // Keeps a point at out when wants(out), deflating its history.
    void add(std::uint64_t out, std::uint64_t in, int bits, std::span<const std::uint8_t> history);
    // The last point at or before offset; none when the stream's start is the nearest.
    std::optional<Point> before(std::uint64_t offset) const;
    std::size_t size() const;
    // Bytes the points hold.
    std::size_t memoryBytes() const;

private:
    std::uint64_t spacing_;
    mutable std::mutex mutex_;
    std::vector<Point> points_;
    std::size_t bytes_ = 0;
};

// How a member is read.
struct MemberReading {
    // Where its inflate may start again, kept and used; none to inflate from the start.
    std::shared_ptr<AccessPoints> points;
    // A damaged zlib member gives its bytes up to the fault and then ends, instead of
    // raising: for a reader that only wants again what a run already read.
    bool endAtFault = false;
};

class Package {
public:
    // Reads the header and the table chain. packageName names the package in messages;
    // its file name without ".uop" is the members' stem. Raises PackageError for a
    // damaged header or table, IoError when reading fails.
    Package(BlockSource& source, std::string packageName);

    const std::string& name() const noexcept { return name_; }
    std::uint32_t version() const noexcept { return version_; }
    // In name order (byte-wise), empty slots left out.
    const std::vector<PackageMember>& members() const noexcept { return members_; }
    // The member of that name, letters compared without case; null when there is none.
    const PackageMember* find(std::string_view memberName) const;

    // A source of the member's bytes over source, which reads this package's file (the
    // one given to the constructor or another opened on the same file); it must outlive
    // the result. A zlib member is inflated as it is read. Raises PackageError when the
    // member's range passes the end of the file or its method is unknown; reading
    // raises PackageError when its data turns out damaged.
    std::unique_ptr<BlockSource> open(BlockSource& source, const PackageMember& member,
                                      MemberReading reading = {}) const;

private:
    [[noreturn]] void fail(std::string_view what) const;

    std::string name_;
    std::uint32_t version_ = 0;
    std::uint64_t fileSize_ = 0;
    std::vector<PackageMember> members_;
};

// A name of the form PKG.uop/NAME (also PKG.uop\NAME on Windows) where PKG.uop is a
// file: the package's path and the member's name.
struct MemberPath {
    std::string package;
    std::string member;
};

// Splits name at its last separator when the part before it names a file ending in
// ".uop" and name itself names nothing; otherwise nothing.
std::optional<MemberPath> splitMemberPath(const std::string& name);

}  // namespace facet
