// One large file of a facetdump call read over several threads, in ranges whose text
// reaches the output in file order.
#pragma once

#include "file_outcome.h"
#include "multi_run.h"
#include "ordered_output.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>

namespace cli {

// The threads one file is split over: each keeps the text of one range.
inline constexpr unsigned maxSplitThreads = 4;

// The file a split run reads and what it reports to.
struct SplitFile {
    const std::string& name;
    std::size_t index;  // the file's place in the output
    const ReadOptions& options;
    OrderedOutput& out;
    FileOutcome& outcome;
    std::atomic<std::size_t>& done;          // files finished, for the progress line
    std::atomic<std::uint64_t>& bytesRead;  // grows with the reading when options.progress
};

// Reads the file over up to threads threads and finishes it in the output, as readFiles
// would read it on one. False, with nothing done, when the file is better read whole:
// standard input, a package member or anything else that is not a regular file, a small
// file.
bool readSplit(const SplitFile& file, unsigned threads);

}  // namespace cli
