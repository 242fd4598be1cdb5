// The distinct (2D ID, UOKR ID) pairs of a run, or of many runs together, in the order of
// their first land tile: each 2D ID's first pair (the one the pair list keeps) and, when
// every pair is kept, the others met with it, each with its land tiles, the offset of its
// first land tile and the source (file, member, range) that carried it first. The command
// line's runs count into it tile by tile; a split run's ranges and the files of one call
// are added into one in order.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace idpairs {

struct PairStat {
    std::uint16_t twoD = 0;
    std::uint16_t uokr = 0;
    std::uint32_t source = 0;       // where the pair was met first
    std::uint64_t landTiles = 0;    // land tiles that carry the pair (every pair kept)
    std::uint64_t firstOffset = 0;  // offset of the first one's body in its source
};

class PairCounts {
public:
    static constexpr std::uint32_t noPair = 0xFFFFFFFFu;

    // everyPair: every distinct pair with its land tiles; else each 2D ID's first alone.
    explicit PairCounts(bool everyPair);

    // A land tile of the pair at offset.
    void count(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset)
    {
        // Most land tiles carry the first UOKR ID their 2D ID came with.
        std::uint32_t i = byTwoD_[twoDId];
        if (i == noPair) [[unlikely]] {
            i = addPair(uokrId, twoDId, offset, source_);
            byTwoD_[twoDId] = i;
            ++distinctTwoD_;
        }
        if (!everyPair_)
            return;  // the land tiles of each pair are counted for the conflicts alone
        if (pairs_[i].uokr != uokrId) [[unlikely]]
            i = otherPair(uokrId, twoDId, offset, source_);
        ++pairs_[i].landTiles;
    }

    // Adds pairs counted elsewhere and later (a range after this one, the next file): a
    // pair met before counts on, one not met comes after, from source unless its own is
    // kept (keepSource).
    void add(const std::vector<PairStat>& pairs, std::uint32_t source, bool keepSource = false);

    // The pairs counted from now on come from source (0 at first).
    void setSource(std::uint32_t source) noexcept { source_ = source; }

    const std::vector<PairStat>& pairs() const noexcept { return pairs_; }
    // Hands the pairs over and starts afresh, keeping the room: only the 2D IDs met are
    // cleared.
    std::vector<PairStat> take();
    void takeAndRestart(std::vector<PairStat>& pairs);
    // The distinct 2D IDs: the rows of the pair list.
    std::size_t distinctTwoD() const noexcept { return distinctTwoD_; }
    // Each 2D ID's first pair (an index into pairs()), noPair for a 2D ID not met.
    const std::uint32_t* firstPairs() const noexcept { return byTwoD_.data(); }

private:
    static std::uint32_t key(std::uint16_t uokrId, std::uint16_t twoDId) noexcept
    {
        return (std::uint32_t{twoDId} << 16) | uokrId;
    }
    // Appends a new pair and, when every pair is kept, enters it in the hash table.
    std::uint32_t addPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset, std::uint32_t source);
    // Finds or adds a pair whose UOKR ID is not its 2D ID's first.
    std::uint32_t otherPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset, std::uint32_t source);
    std::size_t slotOf(std::uint32_t key) const noexcept;
    void growTable();
    void restart() noexcept;

    bool everyPair_;
    std::uint32_t source_ = 0;
    std::vector<PairStat> pairs_;
    std::vector<std::uint32_t> byTwoD_;  // each 2D ID's first pair
    std::vector<std::uint32_t> table_;   // open addressing by key: pair index + 1, 0 when free
    std::size_t distinctTwoD_ = 0;
};

}  // namespace idpairs
