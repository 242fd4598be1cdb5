// Reading an input named on the command line ("-" is standard input) and the error lines
// for an input or an output that failed, each naming the file and what was being done.
#pragma once

#include "file_list.h"

#include "facet/byte_stream.h"
#include "facet/run.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace cli {

// A file read once from its start, as it comes: standard input ("-"), or a named file
// that cannot seek (a pipe, a FIFO, a device). Unlike fileio::StreamInput, a read waits
// for its bytes however long they take, as a command in a pipeline does: a FIFO waits for
// its writer.
class SequentialInput {
public:
    // Opens the file; raises IoError when it cannot be opened.
    explicit SequentialInput(const std::string& name);
    ~SequentialInput();
    SequentialInput(const SequentialInput&) = delete;
    SequentialInput& operator=(const SequentialInput&) = delete;

    // Reads out.size() bytes, fewer only at the end of the file (none there). Raises IoError.
    std::size_t read(std::span<std::uint8_t> out);

private:
    bool standardInput_;
    std::ifstream file_;  // a named file
};

// True when name is "-" or names a file that exists and cannot seek: it is read as it comes.
bool isSequential(const std::string& name);

namespace detail {

// The bytes held of a file read as it comes, at their place in the file; the file's size
// is the end of those bytes.
class HeldBytes final : public facet::BlockSource {
public:
    HeldBytes(std::uint64_t start, std::span<const std::uint8_t> bytes) : start_(start), bytes_(bytes) {}
    std::uint64_t size() override { return start_ + bytes_.size(); }
    std::size_t readAt(std::uint64_t offset, std::span<std::uint8_t> out) override;

private:
    std::uint64_t start_;
    std::span<const std::uint8_t> bytes_;
};

}  // namespace detail

// Reads a file as it comes into view, in one pass: a stretch of the file at a time, each
// walked to the checkpoint where the next one starts and then run to it (the runs of the
// stretches together are the run of the whole file), so that a file of any length, an
// endless one too, takes the memory of one stretch. An I/O error comes back in the outcome,
// after the records read before it.
// in is a SequentialInput or anything else with its read(), which may return fewer bytes
// than asked for and none at the end.
template <class Input, class View>
facet::RunOutcome readSequential(Input& in, View& view, std::uint64_t every = std::uint64_t{1} << 20)
{
    // A group's entries start a byte before the end of its pair: a few bytes before the
    // checkpoint are kept for a stretch that starts with one.
    constexpr std::size_t behindBytes = 16;
    const std::size_t want = behindBytes + static_cast<std::size_t>(every) + facet::walkTail;
    std::vector<std::uint8_t> held(want);
    std::uint64_t start = 0;   // where held starts in the file
    std::size_t behind = 0;    // the bytes held before the checkpoint at
    std::size_t have = 0;
    bool ended = false;
    std::exception_ptr readError;
    facet::Checkpoint at{};
    facet::RunOutcome outcome;
    for (;;) {
        while (!ended && have < want) {
            try {
                const std::size_t got = in.read(std::span(held.data() + have, want - have));
                have += got;
                ended = got == 0;
            } catch (const fileio::IoError&) {
                readError = std::current_exception();
                ended = true;
            }
        }
        const std::span<const std::uint8_t> bytes(held.data(), have);
        const std::optional<facet::Checkpoint> next = facet::nextCheckpoint(bytes.subspan(behind), at, every);
        detail::HeldBytes source(start, bytes);
        facet::ByteStream stream(source, facet::ByteStream::lentBlockSize);
        stream.lend(start, bytes);
        const facet::RunOutcome range = facet::readFacetRange(
            stream, at, next ? next->offset : std::numeric_limits<std::uint64_t>::max(), view);
        outcome.totals += range.totals;
        if (!next || !range.completed()) {
            // A failed read cut the file short: that is the fault, not the short record.
            outcome.error = readError && !next ? readError : range.error;
            return outcome;
        }
        const auto used = static_cast<std::size_t>(next->offset - start);
        behind = std::min(used, behindBytes);
        std::memmove(held.data(), held.data() + used - behind, have - used + behind);
        have -= used - behind;
        start = next->offset - behind;
        at = *next;
    }
}

// Reads the named input into view. A file that cannot seek (standard input among them) is
// read as it comes, in one pass; a member whose package's tables were read (packaged) is
// opened through them, at packagePath. An I/O error comes back in the outcome.
template <class View>
facet::RunOutcome readInput(const std::string& name, View& view, const PackagedFile& packaged = {},
                            const std::string& packagePath = {})
{
    facet::RunOutcome outcome;
    try {
        if (packaged.package) {
            facet::InputSource in(packagePath, *packaged.package, *packaged.member);
            outcome = facet::readFacet(static_cast<facet::BlockSource&>(in), name, view,
                                       facet::ByteStream::ReadAhead::On);
            if (outcome.completed())
                in.close();
        } else if (isSequential(name)) {
            SequentialInput in(name);
            outcome = readSequential(in, view);
        } else {
            outcome = facet::readFacet(name, view);
        }
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// The error's text: an I/O error's message (with the system's description where the code
// has no text of its own), a damaged package's detail, "Out of memory." when memory ran out.
std::string failureText(const std::exception& e);

// "facetdump: cannot read NAME: TEXT"; "facetdump: out of memory while reading NAME" when
// memory ran out.
std::string readFailure(const std::string& name, const std::exception& e);

// "facetdump: cannot write PATH: TEXT"; "facetdump: out of memory while writing PATH" when
// memory ran out.
std::string writeFailure(const std::string& path, const std::exception& e);

}  // namespace cli
