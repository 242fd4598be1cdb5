#include "collect_view.h"

#include "fileio/large_blocks.h"

#include <algorithm>

namespace cli {

CollectView::CollectView(OrderedOutput* out, std::size_t index, Keep keep, std::atomic<std::uint64_t>* bytesRead)
    : out_(out),
      index_(index),
      dump_(keep.dump && out),
      everyPair_(keep.everyPair),
      keepTiles_(keep.tiles),
      pairs_(keep.everyPair),
      bytesRead_(bytesRead)
{
    if (out_) {
        own_.reset(new char[blockSize]);  // no need to clear what is written before it is read
        block_ = next_ = own_.get();
        end_ = next_ + blockSize;
    }
}

CollectView::~CollectView()
{
    // A block from the pool goes back to it: the pool may serve further runs.
    if (pool_ && block_ && block_ != own_.get())
        pool_->giveBack(block_);
}

// The blocks handed out are parts of these large ones, so none may be in use once the pool is
// gone.
TextBlocks::~TextBlocks()
{
    for (std::uint8_t* large : large_)
        fileio::freeLargeBlock(large);
}

char* TextBlocks::take()
{
    static_assert(fileio::largeBlockBytes % CollectView::blockSize == 0);
    std::lock_guard lock(mutex_);
    if (free_.empty()) {
        // Room first, so that the memory taken is never lost.
        large_.reserve(large_.size() + 1);
        free_.reserve(free_.size() + fileio::largeBlockBytes / CollectView::blockSize);
        auto* const large = reinterpret_cast<char*>(fileio::allocateLargeBlock());
        large_.push_back(reinterpret_cast<std::uint8_t*>(large));
        // Pushed from the end down, so that take() hands out the lowest address first.
        for (std::size_t at = fileio::largeBlockBytes; at > 0; at -= CollectView::blockSize)
            free_.push_back(large + at - CollectView::blockSize);
    }
    char* const block = free_.back();
    free_.pop_back();
    return block;
}

void TextBlocks::giveBack(char* block) noexcept
{
    std::lock_guard lock(mutex_);
    try {
        free_.push_back(block);
    } catch (const std::bad_alloc&) {
        // The block stays cut from its large block, which goes with the rest.
    }
}

void TextBlocks::giveBack(std::vector<Block>& blocks)
{
    std::lock_guard lock(mutex_);
    for (const Block& b : blocks)
        free_.push_back(b.data);
    blocks.clear();
}

void CollectView::keepText(std::vector<TextBlocks::Block>* kept, TextBlocks* pool)
{
    if (out_ && block_ == own_.get()) {
        // The view's own block never goes to the pool: the text so far moves to one of its.
        char* const block = pool->take();
        next_ = std::copy(block_, next_, block);
        block_ = block;
        end_ = block + blockSize;
    }
    // Text still in the block goes to this list at the next flush().
    kept_ = kept;
    pool_ = pool;
}

void CollectView::text(std::string_view s)
{
    if (!out_)
        return;
    if (static_cast<std::size_t>(end_ - next_) < s.size())
        flush();
    // The flush above has emptied the block, so writing past it keeps the text in order.
    if (s.size() > blockSize && !kept_) {
        out_->write(index_, s.data(), s.size());
        return;
    }
    // Kept text goes in pieces of a block.
    while (s.size() > static_cast<std::size_t>(end_ - next_)) {
        const std::size_t n = static_cast<std::size_t>(end_ - next_);
        next_ = std::copy_n(s.begin(), n, next_);
        s.remove_prefix(n);
        flush();
    }
    next_ = std::copy(s.begin(), s.end(), next_);
}

void CollectView::flush()
{
    if (!out_ || next_ == block_)
        return;
    const auto size = static_cast<std::size_t>(next_ - block_);
    // The list holds the block from here on, so writing goes on in another one.
    if (kept_) {
        kept_->push_back({block_, size});
        block_ = pool_->take();
        end_ = block_ + blockSize;
    } else {
        out_->write(index_, block_, size);
    }
    next_ = block_;
}

void CollectView::takeAndRestart(std::vector<PairStat>& pairs, std::vector<TilePixel>& tiles)
{
    pairs_.takeAndRestart(pairs);
    // Copied, so that the view's vector keeps its room for the next range.
    tiles.assign(tiles_.begin(), tiles_.end());
    tiles_.clear();
}

void CollectView::reportProgress()
{
    // Adds only what is new: with 1000 reported and 5000 reached it adds 4000, and a second call
    // adds nothing.
    if (bytesRead_ && lastPosition_ > reported_) {
        bytesRead_->fetch_add(lastPosition_ - reported_, std::memory_order_relaxed);
        reported_ = lastPosition_;
    }
}

}  // namespace cli
