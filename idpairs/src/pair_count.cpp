#include "idpairs/pair_count.h"

#include <algorithm>

namespace idpairs {

PairCounts::PairCounts(bool everyPair) : everyPair_(everyPair), byTwoD_(65536, noPair) {}

void PairCounts::add(const std::vector<PairStat>& pairs, std::uint32_t source, bool keepSource)
{
    for (const PairStat& p : pairs) {
        const std::uint32_t from = keepSource ? p.source : source;
        std::uint32_t i = byTwoD_[p.twoD];
        if (i == noPair) {
            i = addPair(p.uokr, p.twoD, p.firstOffset, from);
            byTwoD_[p.twoD] = i;
            ++distinctTwoD_;
        } else if (pairs_[i].uokr != p.uokr) {
            if (!everyPair_)
                continue;
            i = otherPair(p.uokr, p.twoD, p.firstOffset, from);
        }
        pairs_[i].landTiles += p.landTiles;
    }
}

std::vector<PairStat> PairCounts::take()
{
    std::vector<PairStat> pairs = std::move(pairs_);
    pairs_.clear();
    for (const PairStat& p : pairs)
        byTwoD_[p.twoD] = noPair;
    std::fill(table_.begin(), table_.end(), 0u);
    distinctTwoD_ = 0;
    return pairs;
}

void PairCounts::takeAndRestart(std::vector<PairStat>& pairs)
{
    // Copied, so that the vectors keep their room for the next range.
    pairs.assign(pairs_.begin(), pairs_.end());
    restart();
}

void PairCounts::restart() noexcept
{
    for (const PairStat& p : pairs_)
        byTwoD_[p.twoD] = noPair;
    std::fill(table_.begin(), table_.end(), 0u);
    distinctTwoD_ = 0;
    pairs_.clear();
}

std::size_t PairCounts::slotOf(std::uint32_t k) const noexcept
{
    const std::size_t mask = table_.size() - 1;
    std::uint32_t h = k * 0x9E3779B1u;
    std::size_t slot = (h ^ (h >> 16)) & mask;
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
    table_.assign(table_.empty() ? 1024 : table_.size() * 2, 0);
    for (std::uint32_t i = 0; i < pairs_.size(); ++i)
        table_[slotOf(key(pairs_[i].uokr, pairs_[i].twoD))] = i + 1;
}

std::uint32_t PairCounts::addPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset,
                                  std::uint32_t source)
{
    const auto i = static_cast<std::uint32_t>(pairs_.size());
    pairs_.push_back({twoDId, uokrId, source, 0, offset});
    if (everyPair_) {
        if (pairs_.size() * 2 > table_.size())
            growTable();
        else
            table_[slotOf(key(uokrId, twoDId))] = i + 1;
    }
    return i;
}

std::uint32_t PairCounts::otherPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset,
                                    std::uint32_t source)
{
    const std::uint32_t found = table_[slotOf(key(uokrId, twoDId))];
    return found != 0 ? found - 1 : addPair(uokrId, twoDId, offset, source);
}

}  // namespace idpairs
