// The distinct (2D ID, UOKR ID) pairs of a run, or of many runs together, in the order of
// their first land tile: each 2D ID's first pair (the one the pair list keeps) and, when
// every pair is kept, the others met with it, each with its land tiles, the offset of its
// first land tile and the source (file, member, range) that carried it first. The command
// line's runs count into it tile by tile; a split run's ranges and the files of one call
// are added into one in order. The ID list's tooltips count a dump's land tiles into one
// and ask it about a 2D ID.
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
        if (!everyPair_) {
            if (byTwoD_[twoDId] == noPair) [[unlikely]]
                firstPair(uokrId, twoDId, offset, source_);
            return;
        }
        // Most land tiles carry their 2D ID's first pair; a run of them with the same other
        // pair (a member that disagrees with an earlier one) finds it without a look-up too.
        const Met& m = met_[twoDId];
        std::uint32_t i;
        if (m.firstUokr == uokrId && m.first != noPair) [[likely]]
            i = m.first;
        else if (m.lastUokr == uokrId && m.last != noPair)
            i = m.last;
        else
            i = m.first == noPair ? firstPair(uokrId, twoDId, offset, source_)
                                  : otherPair(uokrId, twoDId, offset, source_);
        ++pairs_[i].landTiles;
    }

    // Adds pairs counted elsewhere and later (a range after this one, the next file): a
    // pair met before counts on, one not met comes after, from source unless its own is
    // kept (keepSource).
    void add(const std::vector<PairStat>& pairs, std::uint32_t source, bool keepSource = false);

    // The pairs counted from now on come from source (0 at first).
    void setSource(std::uint32_t source) noexcept { source_ = source; }

    const std::vector<PairStat>& pairs() const noexcept { return pairs_; }
    // Every pair of twoDId (every pair kept): its first pair first, then the others by land
    // tiles, most first (the smaller UOKR ID first among equals). Empty for a 2D ID not met.
    std::vector<PairStat> pairsOf(std::uint16_t twoDId) const;
    // Starts afresh from source 0, keeping the room.
    void clear() noexcept;
    // Hands the pairs over and starts afresh, keeping the room: only the 2D IDs met are
    // cleared.
    std::vector<PairStat> take();
    void takeAndRestart(std::vector<PairStat>& pairs);
    // The distinct 2D IDs: the rows of the pair list.
    std::size_t distinctTwoD() const noexcept { return distinctTwoD_; }
    // Each 2D ID's first pair (an index into pairs()), noPair for a 2D ID not met.
    const std::uint32_t* firstPairs() const noexcept { return byTwoD_.data(); }

private:
    // A 2D ID's pairs as the count meets them, every pair kept: its first and the other one
    // met last, with their UOKR IDs at hand.
    struct Met {
        std::uint32_t first = noPair;
        std::uint32_t last = noPair;
        std::uint16_t firstUokr = 0;
        std::uint16_t lastUokr = 0;
    };

    static std::uint32_t key(std::uint16_t uokrId, std::uint16_t twoDId) noexcept
    {
        return (std::uint32_t{twoDId} << 16) | uokrId;
    }
    // Appends a new pair.
    std::uint32_t addPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset, std::uint32_t source);
    // Adds the first pair of a 2D ID not met.
    std::uint32_t firstPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset, std::uint32_t source);
    // Finds or adds a pair whose UOKR ID is not its 2D ID's first, and remembers it as its
    // 2D ID's last other pair.
    std::uint32_t otherPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset, std::uint32_t source);
    std::size_t slotOf(std::uint32_t key) const noexcept;
    void growTable();
    // Clears the entries of the 2D IDs met, so that a new count needs no pass over them all.
    void forgetTwoD() noexcept;
    // Empties the table of other pairs, keeping its room, and the count of 2D IDs.
    void emptyTable() noexcept;
    void restart() noexcept;

    bool everyPair_;
    std::uint32_t source_ = 0;
    std::vector<PairStat> pairs_;
    std::vector<std::uint32_t> byTwoD_;  // each 2D ID's first pair
    std::vector<Met> met_;               // by 2D ID, every pair kept
    // The other pairs by open addressing on their key: pair index + 1, 0 when free. Each 2D
    // ID's first pair is found by byTwoD_ alone.
    std::vector<std::uint32_t> table_;
    std::size_t others_ = 0;
    std::size_t distinctTwoD_ = 0;
};

}  // namespace idpairs
