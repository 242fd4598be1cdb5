// Reads the files of one facetdump call, one core run each, on any number of threads;
// everything each file writes reaches the output in the files' order.
#pragma once

#include "file_list.h"
#include "file_outcome.h"
#include "ordered_output.h"

#include <cstdint>
#include <exception>
#include <string>
#include <vector>

namespace cli {

struct ReadOptions {
    bool dump = true;
    bool summary = false;   // the four summary lines after each completed file
    bool headings = false;  // "==> NAME <==" before each file's output; errors name their file
    bool everyPair = false;  // every distinct pair of each file, not only each 2D ID's first
    bool keepTiles = false;
    unsigned jobs = 1;
    bool progress = false;  // a progress line on standard error
    // A single file is read in ranges of about this many bytes over the jobs.
    std::uint64_t rangeBytes = std::uint64_t{64} << 10;
};

// Reads files in order (in parallel when jobs > 1). A file that fails is reported on
// standard error through out, after its output, and its records before the failure count.
std::vector<FileOutcome> readFiles(const std::vector<std::string>& files, const ReadOptions& options,
                                   OrderedOutput& out);
// The same over a list's files; a member is read through its package's tables in the list.
std::vector<FileOutcome> readFiles(const FileList& list, const ReadOptions& options, OrderedOutput& out);

}  // namespace cli
