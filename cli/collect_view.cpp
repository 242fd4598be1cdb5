#include "collect_view.h"

#include <algorithm>

namespace cli {

CollectView::CollectView(OrderedOutput* out, std::size_t index, bool dump, bool keepTiles,
                         std::atomic<std::uint64_t>* bytesRead)
    : out_(out), index_(index), dump_(dump && out), byTwoD_(65536, noPair), keepTiles_(keepTiles), bytesRead_(bytesRead)
{
    if (out_) {
        block_.reset(new char[blockSize]);  // no need to clear what is written before it is read
        next_ = block_.get();
        end_ = next_ + blockSize;
    }
}

CollectView::~CollectView() = default;

void CollectView::text(std::string_view s)
{
    if (!out_)
        return;
    if (static_cast<std::size_t>(end_ - next_) < s.size())
        flush();
    if (s.size() > blockSize) {
        out_->write(index_, s.data(), s.size());
        return;
    }
    next_ = std::copy(s.begin(), s.end(), next_);
}

void CollectView::flush()
{
    if (!out_ || next_ == block_.get())
        return;
    out_->write(index_, block_.get(), static_cast<std::size_t>(next_ - block_.get()));
    next_ = block_.get();
}

void CollectView::clearList()
{
    for (const PairStat& p : pairs_)
        byTwoD_[p.twoD] = noPair;
    pairs_.clear();
    distinctTwoD_ = 0;
    landTiles_ = 0;
    tiles_.clear();
    zPending_ = false;
}

void CollectView::reportProgress()
{
    if (bytesRead_ && lastPosition_ > reported_) {
        bytesRead_->fetch_add(lastPosition_ - reported_, std::memory_order_relaxed);
        reported_ = lastPosition_;
    }
}

}  // namespace cli
