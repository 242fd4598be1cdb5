/*
 * Inflates or walks package members on the shared pool before the caller asks for them. fill()
 * queues jobs in member order, and takeWalked() hands over the front job when its index is the one
 * asked for, then fills again. Members have to be taken in rising order, as a queued one that is
 * passed over stays at the front and blocks those behind it. The jobs share one file, which works
 * because each read carries its own offset.
 */
#include "facet/members_ahead.h"

#include <algorithm>
#include <chrono>
#include <new>
#include <memory>
#include <span>

namespace facet {

MembersAhead::MembersAhead(const Package& package, std::function<void()> whileWaiting, PointsOf pointsOf, Walk walk)
    : package_(package), file_(package.name()), whileWaiting_(std::move(whileWaiting)), pointsOf_(std::move(pointsOf)),
      walk_(std::move(walk)),
      depth_(std::max<std::size_t>(2, fileio::WorkPool::shared().workers()))
{
    // Comes last, since the jobs use this object's members from other threads as soon as they are
    // queued.
    fill();
}

MembersAhead::~MembersAhead() = default;

std::optional<std::vector<std::uint8_t>> MembersAhead::take(std::size_t index)
{
    std::optional<Inflated> inflated = takeWalked(index);
    if (!inflated)
        return std::nullopt;
    return std::move(inflated->bytes);
}

std::optional<MembersAhead::Inflated> MembersAhead::takeWalked(std::size_t index)
{
    std::optional<Inflated> bytes;
    if (!ahead_.empty() && ahead_.front().index == index) {
        Ahead& a = ahead_.front();
        // Waits in steps of 5 ms, so the caller's function keeps running on this thread until the
        // job is done. Without one, get() below does the waiting.
        if (whileWaiting_) {
            while (!a.bytes.waitFor(std::chrono::milliseconds(5)))
                whileWaiting_();
        }
        try {
            bytes = a.bytes.get();
        } catch (const std::bad_alloc&) {
            // Read in place instead; the memory kept for the next members goes too.
            spare_.clear();
        }
        // fill() adds to inFlight_ only when there is no walk, so only then is it taken off. This
        // happens after a failed job too, or the limit would slowly fill up.
        if (!walk_)
            inFlight_ -= package_.members()[index].size;
        ahead_.pop_front();
    }
    fill();
    return bytes;
}

void MembersAhead::fill()
{
    const std::vector<PackageMember>& members = package_.members();
    // continue moves next_ past a member for good, and take() then gives nullopt for it. The
    // return further down leaves next_ alone, so that member is tried again on the next call.
    for (; next_ < members.size() && ahead_.size() < depth_; ++next_) {
        const PackageMember& m = members[next_];
        if (m.size > largest)
            continue;
        if (walk_) {
            std::shared_ptr<AccessPoints> points = pointsOf_ ? pointsOf_(next_) : nullptr;
            ahead_.push_back({next_, fileio::WorkPool::shared().submit(
                                         [this, index = next_, points = std::move(points)]() mutable {
                                             return std::optional<Inflated>(
                                                 Inflated{{}, walk_(index, file_, std::move(points))});
                                         })});
            continue;
        }
        if (m.method != static_cast<std::uint16_t>(PackageMethod::Zlib))
            continue;
        // With a limit of 100 and 80 in flight, a member of 30 waits. An empty queue lets any
        // member in, otherwise one larger than the limit would hold up the queue for ever.
        if (!ahead_.empty() && inFlight_ + m.size > inFlightBytes)
            return;
        std::vector<std::uint8_t> bytes;
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        std::shared_ptr<AccessPoints> points = pointsOf_ ? pointsOf_(next_) : nullptr;
        // Without threads, or when no worker has started on it, the member is inflated when taken.
        ahead_.push_back({next_, fileio::WorkPool::shared().submit(
                                     [this, index = next_, bytes = std::move(bytes), points = std::move(points)]() mutable {
                                         return inflate(index, std::move(bytes), std::move(points));
                                     })});
        inFlight_ += m.size;
    }
}

// One buffer is kept for the next job to reuse its memory; a further one is freed here.
void MembersAhead::giveBack(std::vector<std::uint8_t> bytes)
{
    if (spare_.empty())
        spare_.push_back(std::move(bytes));
}

// Runs on a pool thread. A read error or a member that ends early gives nullopt, not an exception,
// and the caller then has to read the member itself to learn what is wrong.
std::optional<MembersAhead::Inflated> MembersAhead::inflate(std::size_t index, std::vector<std::uint8_t> bytes,
                                                            std::shared_ptr<AccessPoints> points)
{
    const PackageMember& member = package_.members()[index];
    // Memory that runs out goes to take() through the future.
    try {
        const std::unique_ptr<BlockSource> source = package_.open(file_, member, {std::move(points), false});
        bytes.resize(member.size);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t got = source->readAt(done, std::span<std::uint8_t>(bytes).subspan(done));
            if (got == 0)
                return std::nullopt;
            done += got;
        }
    } catch (const fileio::IoError&) {
        return std::nullopt;
    }
    return Inflated{std::move(bytes), {}};
}

}  // namespace facet
