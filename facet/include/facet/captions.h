// The texts shown beside the dump: the captions a run sets and the summary the command
// line prints from them. Every front end takes them from here.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace facet {

// The captions a run sets: the file's name, then the three totals.
enum class Caption {
    FileName,
    Delimiters,
    LandTiles,
    StaticTiles,
};
inline constexpr std::size_t captionCount = 4;

// The caption of a total: its label and the number, as in "Land Tiles : 12". The file
// name's caption is the name itself.
std::string totalCaption(Caption which, std::uint64_t n);

// The pair count as the window's count label and the summary show it.
std::string pairCountCaption(std::uint64_t pairs);

// The four summary lines of a completed run, each ended by a line break: the pair count,
// then the delimiters, land tiles and static tiles captions.
std::string summaryLines(std::uint64_t pairs, std::uint64_t delimiters, std::uint64_t landTiles,
                         std::uint64_t staticTiles);

}  // namespace facet
