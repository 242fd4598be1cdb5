// Reads a list of facet files, one core run each, on any number of threads; everything
// each file writes reaches the output in the files' order.
#pragma once

#include "collect_view.h"
#include "ordered_output.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

struct ReadOptions {
    bool dump = true;
    bool summary = false;   // the four summary lines after each completed file
    bool headings = false;  // "==> NAME <==" before each file's output; errors name their file
    bool keepTiles = false;
    unsigned jobs = 1;
    bool progress = false;  // a progress line on standard error
};

struct FileOutcome {
    std::string name;
    bool completed = false;
    std::vector<PairStat> pairs;
    std::size_t distinctTwoD = 0;
    std::uint64_t landTiles = 0;
    std::uint64_t delimiterEntries = 0;
    std::uint64_t staticEntries = 0;
    std::vector<TilePixel> tiles;
};

// Reads files in order (in parallel when jobs > 1); a file that fails is reported on
// standard error through out, and its records before the failure count.
std::vector<FileOutcome> readFiles(const std::vector<std::string>& files, const ReadOptions& options,
                                   OrderedOutput& out);

}  // namespace cli
