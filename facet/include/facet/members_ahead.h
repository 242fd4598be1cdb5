// A package's zlib members inflated ahead, on threads of their own, while a run reads the
// member before: inflating then overlaps reading.
#pragma once

#include "facet/byte_stream.h"
#include "facet/package.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <future>
#include <optional>
#include <vector>

namespace facet {

// Inflates the package's zlib members up to two ahead of the member the run reads. Only a
// member that inflated whole without a fault is handed over; any other is read in place as
// before, so that a damaged member's run goes exactly as it would (its records up to the
// fault, then its error).
class MembersAhead {
public:
    // The bytes of the members inflated ahead together at most; a larger member is inflated
    // as it is read: two of them in memory at once would cost more than the time saved.
    static constexpr std::uint64_t largest = std::uint64_t{64} << 20;
    // Members inflated at once: the run's thread mostly waits for them, so that two keep
    // both cores busy.
    static constexpr std::size_t depth = 2;

    // Opens the package's file (package.name(), as readPackage() names it) and starts on
    // the first members worth it. whileWaiting, when given, is called over and over while
    // take() waits (a window handles its input there). package must outlive this.
    explicit MembersAhead(const Package& package, std::function<void()> whileWaiting = {});
    ~MembersAhead();
    MembersAhead(const MembersAhead&) = delete;
    MembersAhead& operator=(const MembersAhead&) = delete;

    // The bytes of the member at index (in package.members()) when it was inflated ahead
    // and whole; nothing otherwise. Waits for them, then starts on the next members worth
    // it. Members are taken in order.
    std::optional<std::vector<std::uint8_t>> take(std::size_t index);
    // Bytes take() gave, read: their memory takes the next members inflated. Memory the
    // process has touched before costs far less than fresh memory.
    void giveBack(std::vector<std::uint8_t> bytes);

private:
    struct Ahead {
        std::size_t index;
        std::future<std::optional<std::vector<std::uint8_t>>> bytes;
    };

    // Starts on the zlib members after the last one started, while there is room.
    void fill();
    std::optional<std::vector<std::uint8_t>> inflate(const PackageMember& member, std::vector<std::uint8_t> bytes);

    const Package& package_;
    FileSource file_;  // the threads' own handle on the package (reads at offsets)
    std::function<void()> whileWaiting_;
    std::size_t next_ = 0;        // the first member not yet looked at
    std::uint64_t inFlight_ = 0;  // the bytes of the members in ahead_
    std::vector<std::vector<std::uint8_t>> spare_;  // given back, for the next members
    // Last: they are waited for before the rest goes.
    std::deque<Ahead> ahead_;
};

}  // namespace facet
