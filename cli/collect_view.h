// facetdump's view of one file's run: it formats the dump into a block handed to an
// OrderedOutput, counts every distinct (2D ID, UOKR ID) pair with the byte offset of its
// first land tile, and on request keeps each land tile's place, Z and 2D ID for the
// pictures. The totals come from the run.
#pragma once

#include "file_outcome.h"
#include "ordered_output.h"

#include "facet/run.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <type_traits>
#include <vector>

namespace cli {

// What a view keeps besides the counts and each 2D ID's first pair.
struct Keep {
    bool dump = true;         // the dump's text
    bool everyPair = false;   // every distinct pair, for the conflicts
    bool tiles = false;       // the land tiles, for the pictures
};

// Blocks of dump text that wait for their turn to be written (a range of a file read in
// parallel), in order; the blocks come from a pool shared by the views of one file and go
// back to it once written, so text is formatted once and never copied on its way out. The
// pool owns the blocks: it cuts them out of large blocks of memory (fewer page faults).
class TextBlocks {
public:
    struct Block {
        char* data = nullptr;
        std::size_t size = 0;
    };
    TextBlocks() = default;
    ~TextBlocks();
    TextBlocks(const TextBlocks&) = delete;
    TextBlocks& operator=(const TextBlocks&) = delete;

    // A block of CollectView::blockSize bytes: one given back, else a new one.
    char* take();
    // Takes back the blocks of a range once written, all at once.
    void giveBack(std::vector<Block>& blocks);
    // Takes back one block.
    void giveBack(char* block) noexcept;

private:
    std::mutex mutex_;
    std::vector<char*> free_;
    std::vector<std::uint8_t*> large_;  // the memory the blocks are cut from
};

class CollectView final {
public:
    static constexpr std::uint32_t noPair = idpairs::PairCounts::noPair;
    static constexpr std::size_t blockSize = std::size_t{1} << 18;

    // out may be null when nothing of this file goes to standard output; the lines are then
    // not formatted. index is the file's place in the reading order. bytesRead, if given,
    // grows with the run's position for a progress line.
    CollectView(OrderedOutput* out, std::size_t index, Keep keep, std::atomic<std::uint64_t>* bytesRead);
    ~CollectView();
    CollectView(const CollectView&) = delete;
    CollectView& operator=(const CollectView&) = delete;

    // Bytes for the output that are not dump lines (the file's heading, its summary).
    void text(std::string_view s);
    // Hands what is formatted to the output, or to the blocks kept when keepText() was called.
    void flush();
    // From now on the text goes, block by block, to kept instead of the output; the view's
    // blocks are taken from pool.
    void keepText(std::vector<TextBlocks::Block>* kept, TextBlocks* pool);
    // Counts the bytes read from position on: a run of a range that starts there.
    void startAt(std::uint64_t position) noexcept { lastPosition_ = reported_ = position; }

    // The records, formatted as they come; each land tile's pair counted, and its pixel
    // kept when asked. Always inlined into the run, so each record's lines are formatted
    // by code for its own forms.
    template <class Record>
    [[gnu::always_inline]] void record(const Record& r)
    {
        if (dump_) {
            if (static_cast<std::size_t>(end_ - next_) < facet::maxRecordText(r)) [[unlikely]]
                flush();
            next_ = formatter_.format(r, next_);
        }
        if constexpr (std::is_same_v<Record, facet::LandTileRecord>)
            landTile(r);
    }

    // A land tile's pair counted, and its pixel kept when asked.
    [[gnu::always_inline]] void landTile(const facet::LandTileRecord& r)
    {
        if (r.complete) {
            countPair(r.tile.krGraphic, r.tile.uoGraphic, r.offset);
            if (keepTiles_)
                tiles_.push_back({static_cast<std::uint32_t>(r.block.x), r.tile.uoGraphic,
                                  static_cast<std::uint8_t>(r.block.y), r.tile.z});
        }
    }

    // The run tells the position now and then, not after every record.
    static constexpr bool coarseProgress = true;

    void progress(std::uint64_t position)
    {
        lastPosition_ = position;
        if (bytesRead_ && position - reported_ >= (std::uint64_t{1} << 20))
            reportProgress();
    }

    // Adds the position not yet reported to bytesRead.
    void reportProgress();

    // The distinct pairs in the order of their first land tile: every one, or each 2D ID's
    // first when every pair is not kept.
    std::vector<PairStat> takePairs() { return pairs_.take(); }
    std::vector<TilePixel> takeTiles() { return std::move(tiles_); }
    // Hands the pairs and tiles over and starts afresh for another range, keeping the
    // buffers: only the 2D IDs met are cleared.
    void takeAndRestart(std::vector<PairStat>& pairs, std::vector<TilePixel>& tiles);
    // The distinct 2D IDs: the rows of the file's pair list.
    std::size_t distinctTwoD() const noexcept { return pairs_.distinctTwoD(); }
    // Each 2D ID's first pair, noPair for a 2D ID not met, when a land tile whose 2D ID was
    // met changes nothing (no conflicts, no pictures); null otherwise. Valid for the view's life.
    const std::uint32_t* firstPairsWhenEnough() const noexcept
    {
        return everyPair_ || keepTiles_ ? nullptr : pairs_.firstPairs();
    }

private:
    void countPair(std::uint16_t uokrId, std::uint16_t twoDId, std::uint64_t offset)
    {
        pairs_.count(uokrId, twoDId, offset);
    }

    OrderedOutput* out_;
    std::vector<TextBlocks::Block>* kept_ = nullptr;
    TextBlocks* pool_ = nullptr;
    std::size_t index_;
    bool dump_;
    facet::RecordFormatter formatter_;
    std::unique_ptr<char[]> own_;  // the block of a view whose text is not kept
    char* block_ = nullptr;         // own_'s, or one of the pool's
    char* next_ = nullptr;
    char* end_ = nullptr;

    std::uint64_t lastPosition_ = 0;

    bool everyPair_;
    bool keepTiles_;
    idpairs::PairCounts pairs_;
    std::vector<TilePixel> tiles_;

    std::atomic<std::uint64_t>* bytesRead_;
    std::uint64_t reported_ = 0;
};

// The view of a run that makes no dump lines: it takes the land tiles alone, so the run
// passes over the groups' entries, only counting them.
class PairsOnlyView final {
public:
    static constexpr bool coarseProgress = true;

    explicit PairsOnlyView(CollectView& view) : view_(view), firstPairs_(view.firstPairsWhenEnough()) {}
    void record(const facet::HeaderRecord&) noexcept {}
    // Most land tiles carry a 2D ID met before: often nothing more is to be done.
    bool wantsLandTile(const std::uint8_t* tile) const noexcept
    {
        return !firstPairs_ || firstPairs_[facet::LandTile::decode(tile).uoGraphic] == CollectView::noPair;
    }
    [[gnu::always_inline]] void record(const facet::LandTileRecord& r)
    {
        if (firstPairs_ && firstPairs_[r.tile.uoGraphic] != CollectView::noPair)
            return;
        view_.landTile(r);
    }
    void progress(std::uint64_t position) { view_.progress(position); }

private:
    CollectView& view_;
    const std::uint32_t* firstPairs_;
};

}  // namespace cli
