#include "facet/members_ahead.h"

#include <chrono>
#include <memory>
#include <span>

namespace facet {

namespace {
// Without threads a member is inflated when it is taken.
#ifdef VELMIRAK_NO_THREADS
constexpr std::launch launchPolicy = std::launch::deferred;
#else
constexpr std::launch launchPolicy = std::launch::async;
#endif
}  // namespace

MembersAhead::MembersAhead(const Package& package, std::function<void()> whileWaiting)
    : package_(package), file_(package.name()), whileWaiting_(std::move(whileWaiting))
{
    fill();
}

MembersAhead::~MembersAhead() = default;

std::optional<std::vector<std::uint8_t>> MembersAhead::take(std::size_t index)
{
    std::optional<std::vector<std::uint8_t>> bytes;
    if (!ahead_.empty() && ahead_.front().index == index) {
        Ahead& a = ahead_.front();
        if (whileWaiting_) {
            while (a.bytes.wait_for(std::chrono::milliseconds(5)) == std::future_status::timeout)
                whileWaiting_();
        }
        bytes = a.bytes.get();
        inFlight_ -= package_.members()[index].size;
        ahead_.pop_front();
    }
    fill();
    return bytes;
}

void MembersAhead::fill()
{
    const std::vector<PackageMember>& members = package_.members();
    for (; next_ < members.size() && ahead_.size() < depth; ++next_) {
        const PackageMember& m = members[next_];
        if (m.method != static_cast<std::uint16_t>(PackageMethod::Zlib) || m.size > largest)
            continue;
        if (!ahead_.empty() && inFlight_ + m.size > largest)
            return;
        inFlight_ += m.size;
        std::vector<std::uint8_t> bytes;
        if (!spare_.empty()) {
            bytes = std::move(spare_.back());
            spare_.pop_back();
        }
        ahead_.push_back({next_, std::async(launchPolicy, [this, &m, bytes = std::move(bytes)]() mutable {
                              return inflate(m, std::move(bytes));
                          })});
    }
}

void MembersAhead::giveBack(std::vector<std::uint8_t> bytes)
{
    if (spare_.size() <= depth)
        spare_.push_back(std::move(bytes));
}

std::optional<std::vector<std::uint8_t>> MembersAhead::inflate(const PackageMember& member,
                                                               std::vector<std::uint8_t> bytes)
{
    try {
        const std::unique_ptr<BlockSource> source = package_.open(file_, member);
        bytes.resize(member.size);
        std::size_t done = 0;
        while (done < bytes.size()) {
            const std::size_t got = source->readAt(done, std::span<std::uint8_t>(bytes).subspan(done));
            if (got == 0)
                return std::nullopt;
            done += got;
        }
        return bytes;
    } catch (...) {
        return std::nullopt;
    }
}

}  // namespace facet
