// What the files of one facetdump call give together: the merged pair list and the
// conflicts, the 2D IDs that stand for more than one UOKR ID.
#pragma once

#include "file_outcome.h"

#include "idpairs/pair_list.h"

#include <cstdint>
#include <string>
#include <vector>

namespace cli {

// One row per 2D ID; the first UOKR ID met in the reading order wins; sorted as the
// window sorts.
idpairs::PairList mergedList(const std::vector<FileOutcome>& files);

struct ConflictRow {
    std::uint16_t twoD = 0;
    std::uint16_t uokr = 0;
    std::uint64_t landTiles = 0;
    std::size_t firstFile = 0;  // index into the files
    std::uint64_t firstOffset = 0;
};

// Every distinct pair of every 2D ID met with more than one UOKR ID, counted over all
// files: by 2D ID descending, then land tiles descending, then first met first.
std::vector<ConflictRow> findConflicts(const std::vector<FileOutcome>& files);

inline constexpr std::string_view conflictsHeader = "2d_id,uokr_id,land_tiles,first_file,first_offset";

// The CSV text: the header, then one line per row, every line ended by LF. A file name
// holding a comma, a quote or a line break is quoted.
std::string formatConflicts(const std::vector<ConflictRow>& rows, const std::vector<FileOutcome>& files);

// A field of a CSV line, quoted when needed.
std::string csvField(std::string_view text);

}  // namespace cli
