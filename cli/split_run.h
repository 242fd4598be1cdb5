// One large file of a facetdump call read over several threads, in ranges whose text
// reaches the output in file order.
#pragma once

#include "collect_view.h"
#include "file_outcome.h"
#include "multi_run.h"
#include "ordered_output.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <span>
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
    // The file's bytes when they are in memory already (a package member inflated ahead):
    // they are read in place of the file, and must stay until the run is over.
    const std::span<const std::uint8_t>* bytes = nullptr;
    // The text's blocks, kept from one file to the next (memory used before costs far less
    // than fresh memory); null: the run's own.
    TextBlocks* blocks = nullptr;
};

// Reads the file over up to threads threads and finishes it in the output, as readFiles
// would read it on one. False, with nothing done, when the file is better read whole:
// standard input, a package member not in memory or anything else that is not a regular
// file, a small file.
bool readSplit(const SplitFile& file, unsigned threads);

}  // namespace cli
