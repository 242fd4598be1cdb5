#include "idpairs/pair_tally.h"

#include <algorithm>

namespace idpairs {

namespace {

std::uint32_t key(std::uint16_t uokrId, std::uint16_t twoDId) { return (std::uint32_t{twoDId} << 16) | uokrId; }

}  // namespace

void PairTally::addOther(std::uint16_t uokrId, std::uint16_t twoDId)
{
    first_[twoDId].others = true;
    ++others_.try_emplace(key(uokrId, twoDId), Other{0, source_}).first->second.landTiles;
}

void PairTally::clear()
{
    std::fill(first_.begin(), first_.end(), First{});
    others_.clear();
    source_ = 0;
}

std::uint64_t PairTally::landTiles(std::uint16_t twoDId) const
{
    std::uint64_t n = 0;
    for (const Count& c : counts(twoDId))
        n += c.landTiles;
    return n;
}

std::vector<PairTally::Count> PairTally::counts(std::uint16_t twoDId) const
{
    const First& f = first_[twoDId];
    std::vector<Count> result;
    if (f.landTiles == 0)
        return result;
    result.push_back({f.uokrId, f.landTiles, f.source});
    if (!f.others)
        return result;
    for (const auto& [k, n] : others_)
        if ((k >> 16) == twoDId)
            result.push_back({static_cast<std::uint16_t>(k & 0xFFFFu), n.landTiles, n.source});
    std::sort(result.begin() + 1, result.end(), [](const Count& a, const Count& b) {
        return a.landTiles != b.landTiles ? a.landTiles > b.landTiles : a.uokrId < b.uokrId;
    });
    return result;
}

}  // namespace idpairs
