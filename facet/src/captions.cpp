/*
 * Makes the text of the count captions: a fixed label with an unsigned decimal number behind it.
 * The summary is put together from the same functions that give the single captions, so both use
 * the same labels.
 */
#include "facet/captions.h"

#include "facet/dump_line.h"

namespace facet {

namespace {

std::string labelled(std::string_view label, std::uint64_t n)
{
    // The largest 64-bit value has 20 digits, so 24 bytes hold any count; only the digits written
    // are appended.
    char buf[24];
    std::string text(label);
    text.append(buf, detail::formatUnsigned(n, buf));
    return text;
}

}  // namespace

std::string totalCaption(Caption which, std::uint64_t n)
{
    switch (which) {
    case Caption::Delimiters: return labelled("Delimiters : ", n);
    case Caption::LandTiles: return labelled("Land Tiles : ", n);
    case Caption::StaticTiles: return labelled("Static Tiles : ", n);
    case Caption::FileName: break;
    }
    // A file name has no count, so that caption gives an empty string.
    return {};
}

std::string pairCountCaption(std::uint64_t pairs) { return labelled("2D <-> UOKR IDs : ", pairs); }

// The last line ends in a newline too.
std::string summaryLines(std::uint64_t pairs, std::uint64_t delimiters, std::uint64_t landTiles,
                         std::uint64_t staticTiles)
{
    std::string text = pairCountCaption(pairs);
    text += '\n';
    text += totalCaption(Caption::Delimiters, delimiters);
    text += '\n';
    text += totalCaption(Caption::LandTiles, landTiles);
    text += '\n';
    text += totalCaption(Caption::StaticTiles, staticTiles);
    text += '\n';
    return text;
}

}  // namespace facet
