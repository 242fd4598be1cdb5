// What the run over one file gives the outputs that cover all files: its distinct pairs
// with their counts and first offsets, its totals, and on request its land tiles for the
// pictures.
#pragma once

#include "facet/run.h"
#include "idpairs/pair_count.h"
#include "picture/picture.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// One distinct (2D ID, UOKR ID) pair of a file: its land tiles counted for the conflicts,
// the offset of the first one's body in the file.
using idpairs::PairStat;

using picture::TilePixel;

struct FileOutcome {
    std::string name;
    bool completed = false;
    bool outOfMemory = false;  // memory ran out: the run ends with this file
    std::vector<PairStat> pairs;  // in the order of their first land tile
    facet::RunTotals totals;      // of the records read, also when the run failed
    std::vector<TilePixel> tiles;
};

}  // namespace cli
