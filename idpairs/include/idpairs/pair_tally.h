// How many land tiles carry each (2D ID, UOKR ID) pair of a run: for every 2D ID, the
// UOKR ID it came with first (the one the pair list keeps) and every other one met with
// it, each with its count. Nearly every land tile carries its 2D ID's first pair, which
// costs one comparison and one increment here. Over the members of a package, each pair
// also keeps the member (by its number in the reading order) that carried it first.
#pragma once

#include <cstdint>
#include <unordered_map>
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
    struct First {
        std::uint16_t uokrId = 0;
        bool others = false;  // some land tile carried another UOKR ID
        std::uint32_t source = 0;
        std::uint64_t landTiles = 0;
    };
    struct Other {
        std::uint64_t landTiles = 0;
        std::uint32_t source = 0;
    };
    void addOther(std::uint16_t uokrId, std::uint16_t twoDId);

    std::vector<First> first_ = std::vector<First>(65536);
    std::unordered_map<std::uint32_t, Other> others_;  // by twoDId << 16 | uokrId
    std::uint32_t source_ = 0;
};

}  // namespace idpairs
