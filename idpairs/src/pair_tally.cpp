/*
 * Counts land tiles per ID pair, keeping one uokrId for each twoDId in first_ and further ones in
 * others_, an open-addressed hash table. addOther adds to that table, and counts joins both stores
 * for one twoDId. In either, zero landTiles marks an unused entry.
 */
#include "idpairs/pair_tally.h"

#include <algorithm>

namespace idpairs {

namespace {

std::uint32_t key(std::uint16_t uokrId, std::uint16_t twoDId) { return (std::uint32_t{twoDId} << 16) | uokrId; }

}  // namespace

std::size_t PairTally::slotOf(std::uint32_t k) const noexcept
{
    // The mask needs a power-of-two size, which doubling in grow preserves.
    const std::size_t mask = others_.size() - 1;
    const std::uint32_t h = k * 0x9E3779B1u;
    std::size_t slot = (h ^ (h >> 15)) & mask;
    // Ends at a free slot at the latest, since addOther keeps half the table free.
    while (others_[slot].landTiles != 0 && others_[slot].key != k)
        slot = (slot + 1) & mask;
    return slot;
}

void PairTally::grow()
{
    std::vector<Other> old = std::move(others_);
    others_.assign(old.empty() ? initialSlots : old.size() * 2, Other{});
    for (const Other& o : old)
        if (o.landTiles != 0)
            others_[slotOf(o.key)] = o;
    // The remembered slots moved.
    for (First& f : first_)
        f.lastOther = 0;
}

void PairTally::addOther(std::uint16_t uokrId, std::uint16_t twoDId)
{
    // With 16 slots and 8 pairs, (8 + 1) * 2 = 18 exceeds 16, so the table doubles, even for a
    // known pair.
    if ((otherCount_ + 1) * 2 > others_.size())
        grow();
    const std::uint32_t k = key(uokrId, twoDId);
    const std::size_t slot = slotOf(k);
    Other& o = others_[slot];
    if (o.landTiles == 0) {
        o = {k, source_, 0};
        ++otherCount_;
    }
    ++o.landTiles;
    First& f = first_[twoDId];
    f.others = true;
    // Stored plus one, so that the 0 set by grow means no remembered slot.
    f.lastOther = static_cast<std::uint32_t>(slot + 1);
    f.lastOtherId = uokrId;
}

void PairTally::clear()
{
    std::fill(first_.begin(), first_.end(), First{});
    // The table stays as large as the last run made it.
    std::fill(others_.begin(), others_.end(), Other{});
    otherCount_ = 0;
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
    for (const Other& o : others_)
        if (o.landTiles != 0 && (o.key >> 16) == twoDId)
            result.push_back({static_cast<std::uint16_t>(o.key & 0xFFFFu), o.landTiles, o.source});
    // Table order depends on hashing, so these are sorted; the first_ entry stays in front even
    // with fewer tiles.
    std::sort(result.begin() + 1, result.end(), [](const Count& a, const Count& b) {
        return a.landTiles != b.landTiles ? a.landTiles > b.landTiles : a.uokrId < b.uokrId;
    });
    return result;
}

}  // namespace idpairs
