// The IDs.txt export: a heading, then "2D / UOKR" per row in the list's order, every
// line ended by CR LF, no byte-order mark.
#pragma once

#include "idpairs/pair_list.h"

#include <string>
#include <string_view>

namespace idpairs {

inline constexpr std::string_view idsHeading = "2D graphics / KR graphics";
inline constexpr std::string_view idsFileName = "IDs.txt";

// The whole file's bytes.
std::string formatIds(const PairList& list);

// Replaces the file at path with the list, through fileio::replaceFile.
void writeIdsFile(const std::string& path, const PairList& list);

}  // namespace idpairs
