// Runs over package members whose tables were read before (resolveInput(), readPackage()),
// so that a package's header and tables are read once for all the runs over it.
#pragma once

#include "facet/byte_stream.h"
#include "facet/members_ahead.h"
#include "facet/package.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "fileio/io_error.h"

#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace facet {

// Reads member of package into view under fileName, as readFacet() reads a member it is
// given by name, but without reading the package's tables again: opens the package's file
// (package.name()), reads the member (the next block read ahead) and closes the file,
// checked. A member that cannot be opened leaves the view untouched. A zlib member's inflate
// keeps its access points in points when given.
template <class View>
RunOutcome readMember(const Package& package, const PackageMember& member, std::string_view fileName, View& view,
                      std::shared_ptr<AccessPoints> points = nullptr)
{
    RunOutcome outcome;
    try {
        FileSource file(package.name());
        const std::unique_ptr<BlockSource> source = package.open(file, member, {std::move(points), false});
        outcome = readFacet(*source, fileName, view, ByteStream::ReadAhead::On);
        if (outcome.completed())
            file.close();
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Reads what resolveInput() made of a name into view under the name as given: a member
// from the package's table read then, anything else as readFacet(input.name, view) does.
// A member of a package that could not be read fails with the error that reading met,
// the view untouched.
template <class View>
RunOutcome readFacet(const Input& input, View& view)
{
    if (input.kind != InputKind::Member)
        return readFacet(input.name, view);
    if (const PackageMember* member = input.memberEntry())
        return readMember(*input.package, *member, input.name, view);
    return {{}, input.packageError};
}

// Reads the members of a package one after the other through one handle on its file,
// while its zlib members are inflated ahead (MembersAhead).
class MembersRun {
public:
    // Opens the package's file (package.name()); whileWaiting and pointsOf as for
    // MembersAhead. package must outlive this.
    explicit MembersRun(const Package& package, std::function<void()> whileWaiting = {},
                        MembersAhead::PointsOf pointsOf = {})
        : package_(package), file_(package.name()), pointsOf_(pointsOf),
          ahead_(package, std::move(whileWaiting), std::move(pointsOf))
    {
    }

    // Reads the member at index (in package.members()) into view under its name
    // memberPath(package.name(), NAME). Members are taken in order. A member inflated
    // ahead is read from memory; any other in place (the next block read ahead), so that a
    // damaged member's run goes as it would alone: its records up to the fault, then its
    // error in the outcome.
    template <class View>
    RunOutcome read(std::size_t index, View& view)
    {
        const PackageMember& member = package_.members()[index];
        const std::string fileName = memberPath(package_.name(), member.name);
        RunOutcome outcome;
        std::optional<std::vector<std::uint8_t>> inflated = ahead_.take(index);
        try {
            if (inflated) {
                // Read where they lie, not copied block by block.
                MemorySource source(*inflated);
                ByteStream in(source, ByteStream::lentBlockSize);
                in.lend(0, *inflated);
                outcome = readFacet(in, fileName, view);
                ahead_.giveBack(std::move(*inflated));
            } else {
                const std::unique_ptr<BlockSource> source =
                    package_.open(file_, member, {pointsOf_ ? pointsOf_(index) : nullptr, false});
                outcome = readFacet(*source, fileName, view, ByteStream::ReadAhead::On);
            }
        } catch (const fileio::IoError&) {
            outcome.error = std::current_exception();
        }
        return outcome;
    }

    // Closes the package's file, checked.
    void close() { file_.close(); }

private:
    const Package& package_;
    FileSource file_;
    MembersAhead::PointsOf pointsOf_;
    MembersAhead ahead_;  // after the file: its threads are done before the file closes
};

}  // namespace facet
