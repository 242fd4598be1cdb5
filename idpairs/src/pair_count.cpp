/*
 * Keeps the distinct pairs in one vector in the order they are met, with look-ups that hold
 * indexes into it. A 2D ID's first pair is reached through byTwoD_, its other pairs through a hash
 * table used when every pair is kept. The inline count() and the merging add() both end in
 * firstPair or otherPair, which append a pair when it is new. Emptying goes through the stored
 * pairs, so the look-ups must be reset while those pairs are still there.
 */
#include "idpairs/pair_count.h"

#include <algorithm>

namespace idpairs {

PairCounts::PairCounts(bool everyPair)
    : everyPair_(everyPair), byTwoD_(65536, noPair), met_(everyPair ? 65536 : 0)
{
}

void PairCounts::add(const std::vector<PairStat>& pairs, std::uint32_t source, bool keepSource)
{
    for (const PairStat& p : pairs) {
        const std::uint32_t from = keepSource ? p.source : source;
        std::uint32_t i = byTwoD_[p.twoD];
        if (i == noPair) {
            i = firstPair(p.uokr, p.twoD, p.firstOffset, from);
        } else if (pairs_[i].uokr != p.uokr) {
            // With first pairs alone met_ has no entries, so otherPair must not be reached.
            if (!everyPair_)
                continue;
            i = otherPair(p.uokr, p.twoD, p.firstOffset, from);
        }
        // A new pair starts at 0 land tiles, so this sum serves both cases; a known pair keeps its
        // earlier offset and source.
        pairs_[i].landTiles += p.landTiles;
    }
}

std::vector<PairStat> PairCounts::take()
{
    // Must come before the move, since it walks pairs_ to find the entries to reset.
    forgetTwoD();
    std::vector<PairStat> pairs = std::move(pairs_);
    pairs_.clear();
    emptyTable();
    return pairs;
}

void PairCounts::takeAndRestart(std::vector<PairStat>& pairs)
{
    // Copied, so that the vectors keep their room for the next range.
    pairs.assign(pairs_.begin(), pairs_.end());
    restart();
}

void PairCounts::forgetTwoD() noexcept
{
    for (const PairStat& p : pairs_) {
        byTwoD_[p.twoD] = noPair;
        if (everyPair_)
            met_[p.twoD] = Met{};
    }
}

void PairCounts::emptyTable() noexcept
{
    std::fill(table_.begin(), table_.end(), 0u);
    others_ = 0;
    distinctTwoD_ = 0;
}

void PairCounts::restart() noexcept
{
    forgetTwoD();
    pairs_.clear();
    emptyTable();
}

void PairCounts::clear() noexcept
{
    restart();
    // Only here does the source go back to 0; take and takeAndRestart leave it as set.
    source_ = 0;
}

std::vector<PairStat> PairCounts::pairsOf(std::uint16_t twoDId) const
{
    std::vector<PairStat> result;
    const std::uint32_t first = byTwoD_[twoDId];
    if (first == noPair)
        return result;
    result.push_back(pairs_[first]);
    // everyPair_ is tested first because met_ is empty without it.
    if (!everyPair_ || met_[twoDId].last == noPair)
        return result;
    // The others came after the first.
    for (std::size_t i = first + 1; i < pairs_.size(); ++i)
        if (pairs_[i].twoD == twoDId)
            result.push_back(pairs_[i]);
    std::sort(result.begin() + 1, result.end(), [](const PairStat& a, const PairStat& b) {
        return a.landTiles != b.landTiles ? a.landTiles > b.landTiles : a.uokr < b.uokr;
    });
    return result;
}

std::size_t PairCounts::slotOf(std::uint32_t k) const noexcept
{
    // The mask works because the size is a power of two: 1024, then doubled.
    const std::size_t mask = table_.size() - 1;
    std::uint32_t h = k * 0x9E3779B1u;
    std::size_t slot = (h ^ (h >> 16)) & mask;
    // Ends at the key's own slot or at the free one where it belongs; half the table stays free,
    // so the probing stops.
    while (table_[slot] != 0) {
        const PairStat& p = pairs_[table_[slot] - 1];
        if (key(p.uokr, p.twoD) == k)
            break;
        slot = (slot + 1) & mask;
    }
    return slot;
}

void PairCounts::growTable()
{
    // The 513th other pair gives 1026 > 1024 and doubles the table to 2048. Slots depend on the
    // size, so all entries are placed again from pairs_.
    table_.assign(table_.empty() ? 1024 : table_.size() * 2, 0);
    for (std::uint32_t i = 0; i < pairs_.size(); ++i)
        if (byTwoD_[pairs_[i].twoD] != i)
            table_[slotOf(key(pairs_[i].uokr, pairs_[i].twoD))] = i + 1;
}

std::uint32_t PairCounts::addPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset,
                                  std::uint32_t source)
{
    const auto i = static_cast<std::uint32_t>(pairs_.size());
    pairs_.push_back({twoDId, uokrId, source, 0, offset});
    return i;
}

std::uint32_t PairCounts::firstPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset,
                                    std::uint32_t source)
{
    const std::uint32_t i = addPair(uokrId, twoDId, offset, source);
    byTwoD_[twoDId] = i;
    ++distinctTwoD_;
    if (everyPair_) {
        met_[twoDId].first = i;
        met_[twoDId].firstUokr = uokrId;
    }
    return i;
}

std::uint32_t PairCounts::otherPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset,
                                    std::uint32_t source)
{
    // At most half full, so that a look-up ends soon.
    if ((others_ + 1) * 2 > table_.size())
        growTable();
    // Taken after any growth, which would move the table; addPair extends pairs_ alone, so the
    // reference holds.
    std::uint32_t& entry = table_[slotOf(key(uokrId, twoDId))];
    if (entry == 0) {
        entry = addPair(uokrId, twoDId, offset, source) + 1;
        ++others_;
    }
    met_[twoDId].last = entry - 1;
    met_[twoDId].lastUokr = uokrId;
    return entry - 1;
}

}  // namespace idpairs
