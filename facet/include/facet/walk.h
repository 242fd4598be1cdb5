// The fast walk over records by their lengths, read off the pairs that announce them: it
// counts the entries and land tiles and hands a view only the land tiles it wants. The run
// takes it for a view that wants nothing else; the ranges take it to find checkpoints.
#pragma once

#include "facet/layout.h"
#include "facet/record.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace facet {

namespace detail {

// The place n land tiles on (n at least 1).
inline void advanceBlock(BlockPosition& block, std::uint64_t n) noexcept
{
    const std::int64_t y = block.y + static_cast<std::int64_t>(n);
    block.x += y / 64;
    block.y = y % 64;
}

// The bytes from a record's start to the pair behind it, for each kind; a delimiter group
// starts one byte back.
inline constexpr std::size_t landTileLength = LandTile::size;
constexpr std::size_t staticGroupLength(unsigned n) noexcept
{
    return n * (StaticEntry::size + StaticEntry::gap) - StaticEntry::gap;
}
constexpr std::size_t delimiterGroupLength(unsigned n) noexcept
{
    return n * (DelimiterEntry::size + DelimiterEntry::gap) - DelimiterEntry::gap + DelimiterEntry::trail -
           DelimiterEntry::stepBack;
}
inline constexpr std::size_t longestRecord = std::max({landTileLength, staticGroupLength(255), delimiterGroupLength(255)});

}  // namespace detail

// Where a run can go on from: the start of a record, the pair that announced it, and the
// place of the land tile before it. The run's start is the checkpoint at offset 0.
struct Checkpoint {
    std::uint64_t offset = 0;
    TypePair pair;
    BlockPosition block;
};

namespace detail {

// Where a walk over records by their lengths stands: the pair that announces the next
// record, the place of the last land tile, the entries, land tiles and groups counted, and
// the dump lines of the records walked (those before it, plus the walk's own).
struct WalkState {
    unsigned type1 = 0;
    unsigned type2 = 0;
    BlockPosition block;
    std::uint64_t delimiters = 0;
    std::uint64_t staticTiles = 0;
    std::uint64_t landTiles = 0;
    std::uint64_t groups = 0;
    std::uint64_t lines = 0;
};

// The dump lines of complete records: land tiles, groups and their entries.
constexpr std::uint64_t recordLinesOf(std::uint64_t landTiles, std::uint64_t groups, std::uint64_t entries) noexcept
{
    return landTiles * landTileLines + groups * groupHeadLines + entries * groupEntryLines;
}

// Hands a land tile to the view, with the number of its first dump line when the view
// takes it (record(tile, line)).
template <class View>
FACET_ALWAYS_INLINE void handLandTile(View& view, const LandTileRecord& r, std::uint64_t line)
{
    if constexpr (requires { view.record(r, line); })
        view.record(r, line);
    else
        view.record(r);
}

// Makes the compiler hold value as it stands, so that it does not split the tests that made
// it into branches of their own.
inline void keepInRegister(std::size_t& value) noexcept
{
#if defined(__GNUC__)
    asm("" : "+r"(value));
#else
    (void)value;
#endif
}

// Whether the view wants the record of the land tile whose bytes are at tile: a view may
// say from the bytes that a tile changes nothing for it. Asked of every record's bytes.
template <class View>
bool wantsLandTile(const View& view, const std::uint8_t* tile) noexcept
{
    if constexpr (requires { view.wantsLandTile(tile); })
        return view.wantsLandTile(tile);
    else
        return true;
}

// Walks the records from start, the one there announced by the state's pair, up to the last
// that starts at or before last, whose bytes and the pair behind it must lie in memory;
// hands the view the land tiles it wants (base is start's offset in the file) and returns
// where the walk stopped. No branch depends on the kind of record but the one to a land
// tile the view wants; the walk is a function of its own, so that it keeps its state in
// registers.
template <class View>
[[gnu::noinline]] const std::uint8_t* walkRecords(const std::uint8_t* const start, const std::uint8_t* const last,
                                                  std::uint64_t base, View& view, WalkState& state)
{
    const BlockPosition first = state.block;
    unsigned type1 = state.type1;
    unsigned type2 = state.type2;
    std::uint64_t delimiters = 0;
    std::uint64_t staticTiles = 0;
    std::uint64_t landTiles = 0;
    std::uint64_t groups = 0;
    const std::uint8_t* p = start;
    do {
        // The length by masks: land tiles and static groups come in no order a branch
        // could foresee.
        const std::size_t delimiter = std::size_t{0} - (type1 != 0);
        const std::size_t land = type1 == 0 && type2 == 0;
        const std::size_t length = (delimiterGroupLength(type1) & delimiter) |
                                   ((staticGroupLength(type2) + land * (landTileLength - staticGroupLength(0))) & ~delimiter);
        std::size_t wanted = land & static_cast<std::size_t>(wantsLandTile(view, p));
        keepInRegister(wanted);  // one branch on both tests, seldom taken
        if (wanted != 0) [[unlikely]] {
            BlockPosition block = first;
            advanceBlock(block, landTiles + 1);
            handLandTile(view,
                         LandTileRecord{block, base + static_cast<std::uint64_t>(p - start), LandTile::decode(p), true},
                         state.lines + recordLinesOf(landTiles, groups, delimiters + staticTiles));
        }
        landTiles += land;
        groups += land ^ 1;
        delimiters += type1;
        staticTiles += type1 == 0 ? type2 : 0;
        type1 = p[length];
        type2 = p[length + 1];
        p += length + TypePair::size;
    } while (p <= last);
    state.type1 = type1;
    state.type2 = type2;
    if (landTiles != 0)
        advanceBlock(state.block, landTiles);
    state.delimiters = delimiters;
    state.staticTiles = staticTiles;
    state.landTiles = landTiles;
    state.groups = groups;
    state.lines += recordLinesOf(landTiles, groups, delimiters + staticTiles);
    return p;
}

}  // namespace detail

}  // namespace facet
