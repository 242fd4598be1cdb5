// Fuzz target: the package container over an in-memory package.
//
// A package either opens or fails with a damaged-package message naming it. Every member
// of one that opens is read twice, once through the byte stream in tiny blocks with a
// step back now and then, once front to back in large reads; both must give the same
// bytes or the same damaged-member message, a stored member's bytes are the package's own,
// and no member gives more bytes than its size.
#include "facet/byte_stream.h"
#include "facet/package.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

struct Read {
    std::string bytes;
    std::string error;  // the damaged-member message, when reading failed
};

bool startsWith(const std::string& s, const std::string& prefix) { return s.rfind(prefix, 0) == 0; }

Read readStepping(const facet::Package& package, facet::BlockSource& file, const facet::PackageMember& m,
                  std::size_t blockSize)
{
    Read r;
    try {
        const auto member = package.open(file, m);
        facet::ByteStream in(*member, blockSize);
        std::size_t n = 1;
        while (!in.eof()) {
            const std::size_t take = static_cast<std::size_t>(std::min<std::uint64_t>(n, in.size() - in.pos()));
            const std::uint8_t* p = in.read(take);
            r.bytes.append(reinterpret_cast<const char*>(p), take);
            if (take > 1 && n % 5 == 0) {
                in.stepBack(2);
                r.bytes.resize(r.bytes.size() - 2);
            }
            n = n % 16 + 1;
        }
    } catch (const facet::PackageError& e) {
        r.error = e.what();
    }
    return r;
}

Read readWhole(const facet::Package& package, facet::BlockSource& file, const facet::PackageMember& m)
{
    Read r;
    try {
        const auto member = package.open(file, m);
        std::vector<std::uint8_t> buf(1 << 16);
        for (std::uint64_t at = 0;;) {
            const std::size_t got = member->readAt(at, buf);
            if (got == 0)
                break;
            check(got <= buf.size(), "a read gives no more than asked");
            r.bytes.append(reinterpret_cast<const char*>(buf.data()), got);
            at += got;
        }
        check(r.bytes.size() == m.size, "a member that reads gives exactly its size");
    } catch (const facet::PackageError& e) {
        r.error = e.what();
    }
    return r;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);
    facet::MemorySource file(bytes);
    std::optional<facet::Package> package;
    try {
        package.emplace(file, "dir/fuzz.uop");
    } catch (const facet::PackageError& e) {
        // A memory source never refuses: the only failure is damage.
        check(e.code() == facet::damagedPackageCode, "damage has its own code");
        check(startsWith(e.what(), "dir/fuzz.uop: damaged package: "), "the message names the package");
        return 0;
    }

    check(package->members().size() <= size / 34, "every member has an entry in the file");
    // Bytes read per input, so each input stays quick; a claimed size costs nothing until
    // its bytes are really there.
    std::uint64_t budget = std::uint64_t{16} << 20;
    for (std::size_t k = 0; k < package->members().size(); ++k) {
        const facet::PackageMember& m = package->members()[k];
        check(m.offset != 0, "empty slots are left out");
        check(k == 0 || package->members()[k - 1].name < m.name, "members in name order, each once");
        check(package->find(m.name) == &m, "each member found by its name");
        if (budget == 0)
            break;
        const Read stepping = readStepping(*package, file, m, 16 + size % 23);
        const Read whole = readWhole(*package, file, m);
        check(stepping.error == whole.error, "same outcome for any way of reading");
        budget -= std::min<std::uint64_t>(budget, whole.bytes.size());
        if (!whole.error.empty()) {
            check(startsWith(whole.error, "dir/fuzz.uop: damaged member " + m.name + ": "),
                  "the message names the package and the member");
            continue;
        }
        check(stepping.bytes == whole.bytes, "same bytes for any way of reading");
        if (m.method == static_cast<std::uint16_t>(facet::PackageMethod::Stored))
            check(std::memcmp(whole.bytes.data(), data + m.offset + m.headerLength, m.size) == 0,
                  "a stored member is the package's bytes");
    }
    return 0;
}
