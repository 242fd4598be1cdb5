// What the run over one file gives the outputs that cover all files: its distinct pairs
// with their counts and first offsets, its totals, and on request its land tiles for the
// pictures.
#pragma once

#include "facet/run.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// One distinct (2D ID, UOKR ID) pair of a file.
struct PairStat {
    std::uint16_t twoD = 0;
    std::uint16_t uokr = 0;
    std::uint64_t landTiles = 0;    // land tiles that carry the pair
    std::uint64_t firstOffset = 0;  // offset of the first one's body in the file
};

// One land tile as the pictures need it, in 8 bytes: a picture is one column per 64
// land tiles, so X fits 32 bits for any file a PNG can show, and Y is 0 to 63.
struct TilePixel {
    std::uint32_t x = 0;
    std::uint16_t twoD = 0;
    std::uint8_t y = 0;
    std::int8_t z = 0;
};

struct FileOutcome {
    std::string name;
    bool completed = false;
    std::vector<PairStat> pairs;  // in the order of their first land tile
    facet::RunTotals totals;      // of the records read, also when the run failed
    std::vector<TilePixel> tiles;
};

}  // namespace cli
