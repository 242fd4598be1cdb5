// A run split into ranges: checkpoints where a run can go on from, found by the fast walk,
// and the run of one range between two of them.
#pragma once

#include "facet/byte_stream.h"
#include "facet/layout.h"
#include "facet/record_loop.h"
#include "facet/run_outcome.h"
#include "facet/walk.h"
#include "fileio/io_error.h"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <optional>
#include <span>

namespace facet {

namespace detail {

// A view that takes nothing: the walk to a checkpoint.
struct ScanView {
    static bool wantsLandTile(const std::uint8_t*) noexcept { return false; }
    void record(const LandTileRecord&) noexcept {}
};

}  // namespace detail

// The bytes past a stretch of a file that a walk over its records may need: the longest
// record that starts in it and the pair behind that record.
inline constexpr std::size_t walkTail = detail::longestRecord + TypePair::size;

// Walks the records from the checkpoint from, whose bytes bytes starts with, to the first
// record that starts at least every bytes further on (every at least 1), without handing
// them to anyone, and returns the checkpoint there. Nullopt when bytes holds fewer than
// every + walkTail bytes: the end of the file is near, and a run reads on to it.
inline std::optional<Checkpoint> nextCheckpoint(std::span<const std::uint8_t> bytes, const Checkpoint& from,
                                                std::uint64_t every) noexcept
{
    if (every == 0 || bytes.size() < every + walkTail)
        return std::nullopt;
    // From the run's start the records follow the header.
    const std::size_t first = from.offset == 0 ? FacetHeader::size : 0;
    detail::WalkState state{from.offset == 0 ? 0u : from.pair.type1, from.offset == 0 ? 0u : from.pair.type2,
                            from.offset == 0 ? BlockPosition{} : from.block};
    const std::uint8_t* const start = bytes.data() + first;
    const std::uint8_t* const last = bytes.data() + std::max<std::uint64_t>(every - 1, first);
    detail::ScanView view;
    const std::uint8_t* const p = detail::walkRecords(start, last, from.offset + first, view, state);
    return Checkpoint{from.offset + static_cast<std::uint64_t>(p - bytes.data()),
                      TypePair{static_cast<std::uint8_t>(state.type1), static_cast<std::uint8_t>(state.type2)},
                      state.block};
}

// Reads the records of one range of the file behind in, from checkpoint from to the record
// that starts at stop (not read) or the end of the file, into a view that follows no frame
// but the position. From the run's start it reads the header first. An I/O error ends the
// range and comes back in the outcome, as from a whole run.
template <class View>
RunOutcome readFacetRange(ByteStream& in, const Checkpoint& from, std::uint64_t stop, View& view)
{
    RunOutcome outcome;
    try {
        TypePair pair = from.pair;
        BlockPosition block = from.block;
        in.seek(from.offset);
        if (from.offset == 0) {
            detail::readHeader(in, view);
            pair = {0, 0};
            block = {};
        }
        detail::recordLoop<true>(in, view, outcome.totals, pair, block, stop);
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

}  // namespace facet
