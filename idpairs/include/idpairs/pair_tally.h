// How many land tiles carry each (2D ID, UOKR ID) pair of a run: for every 2D ID, the
// UOKR ID it came with first (the one the pair list keeps) and every other one met with
// it, each with its count. Nearly every land tile carries its 2D ID's first pair, which
// costs one comparison and one increment here. A 2D ID met with other UOKR IDs remembers
// the last of them, so that a run of land tiles with the same other pair (a package member
// whose tiles disagree with an earlier member's) costs no look-up either; the others sit in
// one flat table. Over the members of
// a package, each pair also keeps the member (by its number in the reading order) that
// carried it first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace idpairs {

class PairTally {
public:
    struct Count {
        std::uint16_t uokrId = 0;
        std::uint64_t landTiles = 0;
        std::uint32_t source = 0;  // where the pair was met first

        friend bool operator==(const Count&, const Count&) = default;
    };

    void add(std::uint16_t uokrId, std::uint16_t twoDId)
    {
        First& f = first_[twoDId];
        if (f.landTiles == 0) [[unlikely]] {
            f.uokrId = uokrId;
            f.source = source_;
        } else if (f.uokrId != uokrId) [[unlikely]] {
            if (f.lastOther != 0 && f.lastOtherId == uokrId)
                ++others_[f.lastOther - 1].landTiles;
            else
                addOther(uokrId, twoDId);
            return;
        }
        ++f.landTiles;
    }

    void clear();
    // The pairs added from now on come from source (0 after clear()).
    void setSource(std::uint32_t source) noexcept { source_ = source; }

    // The land tiles that carry twoDId, whatever their UOKR ID.
    std::uint64_t landTiles(std::uint16_t twoDId) const;

    // Every UOKR ID met with twoDId: the first met first, then the others by land tiles,
    // most first (the smaller ID first among equals). Empty when the run met no such 2D ID.
    std::vector<Count> counts(std::uint16_t twoDId) const;

private:
    // A slot of the table of other pairs; free while landTiles is 0.
    struct Other {
        std::uint32_t key = 0;  // twoDId << 16 | uokrId
        std::uint32_t source = 0;
        std::uint64_t landTiles = 0;
    };
    struct First {
        std::uint16_t uokrId = 0;
        std::uint16_t lastOtherId = 0;  // the UOKR ID of lastOther
        std::uint32_t source = 0;
        std::uint64_t landTiles = 0;
        bool others = false;         // some land tile carried another UOKR ID
        std::uint32_t lastOther = 0;  // the slot + 1 of the other UOKR ID met last, 0 for none
    };
    void addOther(std::uint16_t uokrId, std::uint16_t twoDId);
    std::size_t slotOf(std::uint32_t key) const noexcept;
    void grow();
    // Room for a few thousand other pairs before the first growth (256 KB).
    static constexpr std::size_t initialSlots = 16384;

    std::vector<First> first_ = std::vector<First>(65536);
    // The other pairs, by open addressing: one look-up, no allocation for a new pair, a
    // table at most half full.
    std::vector<Other> others_;
    std::size_t otherCount_ = 0;
    std::uint32_t source_ = 0;
};

}  // namespace idpairs
