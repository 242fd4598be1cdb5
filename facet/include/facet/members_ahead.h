// A package's zlib members inflated ahead, on the program's pool (as many at once as it has
// workers, within a bound of bytes), while a run reads the members before:
// inflating then overlaps reading, and the members are inflated side by side.
#pragma once

#include "facet/byte_stream.h"
#include "facet/package.h"
#include "fileio/work_pool.h"

#include <any>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace facet {

// Inflates the package's small zlib members ahead of the member the run reads. Only a
// member that inflated whole without a fault is handed over; any other is read in place as
// before, so that a damaged member's run goes exactly as it would (its records up to the
// fault, then its error). A larger member is read in place too: its byte stream inflates
// its next block on the pool while the run reads the one before, in bounded memory.
// Given a walk instead, it walks the members on the pool, side by side, as they inflate.
class MembersAhead {
public:
    // The bytes of the members inflated ahead together at most.
    static constexpr std::uint64_t inFlightBytes = std::uint64_t{20} << 20;
    // A larger member is read in place.
    static constexpr std::uint64_t largest = std::uint64_t{8} << 20;

    // Where the inflate of the member at index keeps its access points; null for none.
    using PointsOf = std::function<std::shared_ptr<AccessPoints>(std::size_t)>;
    // Walks the member at index on a thread of the pool, side by side with the others,
    // reading it through file (the package's, shared: it reads at offsets) and keeping a zlib
    // member's access points in points when given; what it returns is handed over (walked),
    // what it raises is met by take(). With a walk, every member up to largest is walked
    // ahead, whatever its method, none is inflated into memory, and the bound of bytes does
    // not apply: a walk reads a block at a time.
    using Walk = std::function<std::any(std::size_t index, FileSource& file, std::shared_ptr<AccessPoints> points)>;

    // A member inflated whole (without a walk), or what walk made of it.
    struct Inflated {
        std::vector<std::uint8_t> bytes;
        std::any walked;
    };

    // Opens the package's file (package.name(), as readPackage() names it) and starts on
    // the first members worth it. whileWaiting, when given, is called over and over while
    // take() waits (a window handles its input there). package must outlive this.
    // pointsOf is asked on the caller's thread, as each member is started.
    explicit MembersAhead(const Package& package, std::function<void()> whileWaiting = {}, PointsOf pointsOf = {},
                          Walk walk = {});
    ~MembersAhead();
    MembersAhead(const MembersAhead&) = delete;
    MembersAhead& operator=(const MembersAhead&) = delete;

    // The bytes of the member at index (in package.members()) when it was inflated ahead
    // and whole; nothing otherwise. Waits for them, then starts on the next members worth
    // it. Members are taken in order. Memory that ran out on the inflating thread is met
    // here: the member is then read in place, in far less memory.
    std::optional<std::vector<std::uint8_t>> take(std::size_t index);
    // As take(), or what walk made of the member when it was walked ahead.
    std::optional<Inflated> takeWalked(std::size_t index);
    // Bytes take() gave, read: their memory takes the next members inflated. Memory the
    // process has touched before costs far less than fresh memory.
    void giveBack(std::vector<std::uint8_t> bytes);

private:
    struct Ahead {
        std::size_t index;
        fileio::Job<std::optional<Inflated>> bytes;
    };

    // Starts on the zlib members after the last one started, while there is room.
    void fill();
    std::optional<Inflated> inflate(std::size_t index, std::vector<std::uint8_t> bytes,
                                    std::shared_ptr<AccessPoints> points);

    const Package& package_;
    FileSource file_;  // the threads' own handle on the package (reads at offsets)
    std::function<void()> whileWaiting_;
    PointsOf pointsOf_;
    Walk walk_;
    std::size_t depth_;           // members inflated at once at most
    std::size_t next_ = 0;        // the first member not yet looked at
    std::uint64_t inFlight_ = 0;  // the bytes of the members in ahead_
    std::vector<std::vector<std::uint8_t>> spare_;  // given back, for the next members
    // Last: they are waited for before the rest goes.
    std::deque<Ahead> ahead_;
};

}  // namespace facet
