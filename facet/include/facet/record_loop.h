// The record loop: reads a facet file's header and records one after the other and hands
// each to the view, with the run's frame around them (see facet/run.h). A view that wants
// only land tiles and the position now and then is served by the fast walk (facet/walk.h)
// while the stream's buffer holds whole records.
#pragma once

#include "facet/byte_stream.h"
#include "facet/layout.h"
#include "facet/record.h"
#include "facet/run_outcome.h"
#include "facet/walk.h"
#include "fileio/io_error.h"

#include <algorithm>
#include <concepts>
#include <array>
#include <cstdint>
#include <limits>
#include <span>
#include <string_view>
#include <type_traits>
#include <utility>

namespace facet {

// The run lets its view yield before the records, after the 64th record and then after
// every 63 further ones, and once after the last. The counter is tested before it is
// counted up, so reaching this value takes 64 records the first time and 63 after that.
inline constexpr int yieldCounterLimit = 63;

namespace detail {

template <class View>
void yield(View& view)
{
    if constexpr (requires { view.yield(); })
        view.yield();
}

// Ends the batches that were begun exactly once, also when the run fails.
template <class View>
class Batches {
public:
    explicit Batches(View& view) : view_(view) {}
    ~Batches()
    {
        endDump();
        endList();
    }
    Batches(const Batches&) = delete;
    Batches& operator=(const Batches&) = delete;

    void begin()
    {
        if constexpr (requires { view_.beginBatch(); })
            view_.beginBatch();
        dump_ = list_ = true;
    }
    void endDump()
    {
        if (std::exchange(dump_, false)) {
            if constexpr (requires { view_.endDumpBatch(); })
                view_.endDumpBatch();
        }
    }
    void endList()
    {
        if (std::exchange(list_, false)) {
            if constexpr (requires { view_.endListBatch(); })
                view_.endListBatch();
        }
    }

private:
    View& view_;
    bool dump_ = false;
    bool list_ = false;
};

// Entries of the group being read.
template <class Entry>
using EntryBuffer = std::array<Entry, 255>;

template <class View, class Record>
concept TakesRecord = requires(View& view, const Record& r) { view.record(r); };

// A view that is told the position only now and then (at least once per block the stream
// reads, and after the last record) and never yields: the run then does no per-record
// work for the frame.
template <class View>
concept CoarseProgress = requires { requires View::coarseProgress; } && !requires(View& view) { view.yield(); };

// A group of n entries (n from 1 to 255); a delimiter group starts one byte back. A read
// that fails hands the entries read so far to the view, then the error goes on. A view
// without a record() for the group is not handed it; the entries still count.
template <class Group, class Entry, class View>
void group(ByteStream& in, View& view, std::uint64_t& total, int n, EntryBuffer<Entry>& entries)
{
    constexpr bool delimiters = std::is_same_v<Entry, DelimiterEntry>;
    if constexpr (delimiters)
        in.stepBack(DelimiterEntry::stepBack);
    const std::uint64_t offset = in.pos();
    int i = 0;
    try {
        for (; i < n; ++i) {
            entries[static_cast<std::size_t>(i)] = Entry::decode(in.read(Entry::size));
            if (i + 1 < n)
                in.skip(Entry::gap);
        }
        if constexpr (delimiters)
            in.skip(DelimiterEntry::trail);
    } catch (const fileio::IoError&) {
        total += static_cast<std::uint64_t>(i);
        if constexpr (TakesRecord<View, Group>)
            view.record(Group{offset, static_cast<std::uint8_t>(n), {entries.data(), static_cast<std::size_t>(i)}});
        throw;
    }
    total += static_cast<std::uint64_t>(n);
    if constexpr (TakesRecord<View, Group>)
        view.record(Group{offset, static_cast<std::uint8_t>(n), {entries.data(), static_cast<std::size_t>(n)}});
}

// The same for a group whose bytes and the pair behind it are all in the stream's buffer,
// read without the checks of a read that may fail: moves past the group and returns the
// pair's bytes. Null, with nothing read, when the buffer does not hold them.
template <class Group, class Entry, class View>
FACET_ALWAYS_INLINE const std::uint8_t* bufferedGroup(ByteStream& in, View& view, std::uint64_t& total, unsigned n,
                                                      EntryBuffer<Entry>& entries)
{
    constexpr bool delimiters = std::is_same_v<Entry, DelimiterEntry>;
    constexpr std::size_t back = delimiters ? DelimiterEntry::stepBack : 0;
    constexpr std::size_t trail = delimiters ? DelimiterEntry::trail : 0;
    // From the first entry to the end of the last: the entries at their stride, the gap
    // after the last replaced by its trail.
    const std::size_t span = n * Group::stride - Entry::gap + trail;
    const std::span<const std::uint8_t> buf = in.buffered(back);
    if (buf.size() < span + TypePair::size)
        return nullptr;
    const std::uint8_t* p = buf.data();
    if constexpr (TakesRecord<View, Group>) {
        for (std::size_t i = 0; i < n; ++i)
            entries[i] = Entry::decode(p + i * Group::stride);
        view.record(Group{in.pos() - back, static_cast<std::uint8_t>(n), {entries.data(), n}});
    }
    total += n;
    in.skip(span - back);
    return p + span;
}

// The next land tile's place in the numbering.
inline void nextBlock(BlockPosition& block) noexcept
{
    if (++block.y == 64) {
        block.y = 0;
        ++block.x;
    }
}

// A view told the position now and then that takes no group: the run walks the records by
// their lengths, read off the pairs, and hands it only the land tiles.
template <class View>
concept TakesLandTilesOnly = CoarseProgress<View> && !TakesRecord<View, StaticGroupRecord> &&
                             !TakesRecord<View, DelimiterGroupRecord>;

// A view that keeps an index of the dump's lines: every View::checkpointBytes bytes or so
// it is handed a checkpoint and the dump lines of the complete records before it, counted
// from the loop's start, and each land tile it takes comes with its line when it has a
// record(tile, line). Such a view takes land tiles only.
// When the loop ends, also by a failing read, the view learns the lines of every record
// read (linesRead), the one cut short included, and the place of the last complete land
// tile.
template <class View>
concept IndexesLines = TakesLandTilesOnly<View> && requires(View& view, const Checkpoint& c, std::uint64_t n) {
    view.checkpoint(c, n);
    view.linesRead(n, BlockPosition{});
    { View::checkpointBytes } -> std::convertible_to<std::size_t>;
};

// The land tile at block by checked reads; cut short, it is handed over as far as it was
// read and the error goes on.
template <class View>
void landTile(ByteStream& in, View& view, BlockPosition block, std::uint64_t line)
{
    LandTileRecord r{block, in.pos(), {}, true};
    try {
        r.tile = LandTile::decode(in.read(LandTile::size));
    } catch (const fileio::IoError&) {
        r.complete = false;
        handLandTile(view, r, line);
        throw;
    }
    handLandTile(view, r, line);
}

// The record a failing read cuts short, for a view that indexes lines: a land tile, or a
// group whose entries read are counted at *entries from before on.
struct CutRecord {
    bool landTile = false;
    const std::uint64_t* entries = nullptr;
    std::uint64_t before = 0;

    // Its lines that were read: a land tile's first two, a group's head and its entries read.
    std::uint64_t lines() const noexcept
    {
        if (landTile)
            return 2;
        return entries ? recordLinesOf(0, 1, *entries - before) : 0;
    }
};

// The records from the current position on, the one there announced by pair, until the
// end of the file or, when Bounded, the record that starts at stop (not read), in pieces:
// the fast walk and the run of land tiles over the stream's buffer, the records read from
// the buffer without the checks of a read that may fail or else by checked reads, the
// pair behind each, the position handed on. The end of the file is tested only at a
// record's start: a record and the pair behind it are read without a test, and a file
// that ends inside them fails with a short read.
// Every piece is inlined into run() and none takes a member's address (the totals and the
// entry buffers, which the reads take by reference, live outside), so that the state the
// loop carries (the pair, the place, the lines, the position) stays in registers, out of
// reach of the view's stores.
template <bool Bounded, class View>
class RecordLoop {
public:
    struct EntryBuffers {
        EntryBuffer<StaticEntry> statics;
        EntryBuffer<DelimiterEntry> delimiters;
    };
    // stop counts only when Bounded.
    RecordLoop(ByteStream& in, View& view, RunTotals& totals, EntryBuffers& entries, TypePair pair,
               BlockPosition block, std::uint64_t stop) noexcept
        : in_(in), view_(view), totals_(totals), entries_(entries), stop_(stop), pair_(pair), block_(block)
    {
    }
    RecordLoop(const RecordLoop&) = delete;
    RecordLoop& operator=(const RecordLoop&) = delete;

    // Reads the records; a view that indexes lines then learns the lines of every record
    // read, the one a failing read cuts short included, and the place of the last complete
    // land tile.
    FACET_ALWAYS_INLINE void run()
    {
        try {
            while (!in_.eof() && (!Bounded || in_.pos() < stop_)) {
                if constexpr (TakesLandTilesOnly<View>) {
                    if (walkBuffered())
                        continue;
                }
                const std::uint8_t* next = nullptr;
                switch (recordKind(pair_)) {
                case RecordKind::LandTile:
                    if (landTilesBuffered()) [[likely]]
                        continue;
                    checkedLandTile();
                    break;
                case RecordKind::Delimiter:
                    next = groupRecord<DelimiterGroupRecord, &RunTotals::delimiters>(pair_.type1, entries_.delimiters);
                    break;
                case RecordKind::StaticTile:
                    next = groupRecord<StaticGroupRecord, &RunTotals::staticTiles>(pair_.type2, entries_.statics);
                    break;
                }
                recordDone(in_.pos());
                nextPair(next);
            }
        } catch (const fileio::IoError&) {
            if constexpr (indexing)
                linesRead(lines_ + cut_.lines());
            throw;
        }
        if constexpr (indexing)
            linesRead(lines_);
        beforeCheckedRead();
    }

    TypePair pair() const noexcept { return pair_; }
    BlockPosition block() const noexcept { return block_; }

private:
    static constexpr bool coarse = CoarseProgress<View>;
    static constexpr bool indexing = IndexesLines<View>;

    // How far past base, where the buffer starts, the last record read from it may start:
    // at most room, and before stop.
    FACET_ALWAYS_INLINE std::uint64_t lastStart(std::uint64_t room, std::uint64_t base) const noexcept
    {
        if constexpr (Bounded)
            room = std::min<std::uint64_t>(room, stop_ - base - 1);
        return room;
    }

    // The fast walk, for a view that takes land tiles only: while the buffer holds the
    // longest record and the pair behind it, each record is passed over by the length its
    // pair gives, its entries only counted; a view that indexes lines is handed a
    // checkpoint every View::checkpointBytes bytes or so. False, with nothing read, when
    // the buffer holds less.
    FACET_ALWAYS_INLINE bool walkBuffered()
    {
        const std::span<const std::uint8_t> buf = in_.buffered();
        if (buf.size() < longestRecord + TypePair::size)
            return false;
        const std::uint8_t* const start = buf.data();
        const std::uint64_t base = in_.pos();
        const std::uint8_t* const last = start + lastStart(buf.size() - (longestRecord + TypePair::size), base);
        WalkState state{pair_.type1, pair_.type2, block_};
        const std::uint8_t* p = start;
        if constexpr (indexing) {
            constexpr std::size_t every = View::checkpointBytes;
            do {
                p = walk(p, static_cast<std::size_t>(last - p) > every ? p + every : last,
                         base + static_cast<std::uint64_t>(p - start), state);
                view_.checkpoint(Checkpoint{base + static_cast<std::uint64_t>(p - start), pairOf(state), state.block},
                                 lines_);
            } while (p <= last);
        } else {
            p = walk(p, last, base, state);
        }
        pair_ = pairOf(state);
        block_ = state.block;
        in_.skip(static_cast<std::uint64_t>(p - start));
        recordDone(in_.pos() - TypePair::size);
        return true;
    }

    // One step of the fast walk, from p (at offset in the file) to the last record that
    // starts at or before to; counts what it passed over and returns where it stopped.
    FACET_ALWAYS_INLINE const std::uint8_t* walk(const std::uint8_t* p, const std::uint8_t* to, std::uint64_t offset,
                                                 WalkState& state)
    {
        state.lines = lines_;
        p = walkRecords(p, to, offset, view_, state);
        lines_ = state.lines;
        totals_.delimiters += state.delimiters;
        totals_.staticTiles += state.staticTiles;
        totals_.landTiles += state.landTiles;
        return p;
    }

    static TypePair pairOf(const WalkState& state) noexcept
    {
        return {static_cast<std::uint8_t>(state.type1), static_cast<std::uint8_t>(state.type2)};
    }

    // Most records are land tiles, most often many in a row: while the buffer holds a land
    // tile and the pair behind it, the tiles are read from it up to a record of another
    // kind. False, with nothing read, when the buffer holds less.
    FACET_ALWAYS_INLINE bool landTilesBuffered()
    {
        constexpr std::size_t step = LandTile::size + TypePair::size;
        const std::span<const std::uint8_t> buf = in_.buffered();
        if (buf.size() < step) [[unlikely]]
            return false;
        const std::uint8_t* const start = buf.data();
        const std::uint64_t base = in_.pos();
        const std::uint8_t* const last = start + lastStart(buf.size() - step, base);
        const std::uint8_t* p = start;
        // A byte's offset in the file is its address plus origin: one addition per tile.
        const std::uint64_t origin = base - reinterpret_cast<std::uintptr_t>(start);
        std::uint8_t more;
        do {
            nextBlock(block_);
            handLandTile(view_,
                         LandTileRecord{block_, origin + reinterpret_cast<std::uintptr_t>(p), LandTile::decode(p), true},
                         lines_ + static_cast<std::uint64_t>(p - start) / step * landTileLines);
            pair_ = {p[LandTile::size], p[LandTile::size + 1]};
            p += step;
            recordDone(origin + reinterpret_cast<std::uintptr_t>(p) - TypePair::size);
            more = static_cast<std::uint8_t>(pair_.type1 | pair_.type2);
        } while (more == 0 && p <= last);
        const std::uint64_t tiles = static_cast<std::uint64_t>(p - start) / step;
        totals_.landTiles += tiles;
        lines_ += tiles * landTileLines;
        in_.skip(static_cast<std::uint64_t>(p - start));
        return true;
    }

    // A land tile by checked reads, near the end of the buffer. The place stays that of the
    // last complete land tile until it is read.
    FACET_ALWAYS_INLINE void checkedLandTile()
    {
        beforeCheckedRead();
        BlockPosition block = block_;
        nextBlock(block);
        cut_.landTile = true;
        landTile(in_, view_, block, lines_);
        cut_.landTile = false;
        block_ = block;
        ++totals_.landTiles;
        lines_ += landTileLines;
    }

    // A group of n entries, counted in the totals' field Count: from the buffer when it
    // holds the group and the pair behind it, returning the pair's bytes, else by checked
    // reads, returning null.
    template <class Group, std::uint64_t RunTotals::*Count, class Entry>
    FACET_ALWAYS_INLINE const std::uint8_t* groupRecord(unsigned n, EntryBuffer<Entry>& entries)
    {
        std::uint64_t& total = totals_.*Count;
        const std::uint8_t* next = bufferedGroup<Group>(in_, view_, total, n, entries);
        if (!next) {
            beforeCheckedRead();
            cut_ = {false, &total, total};
            group<Group>(in_, view_, total, static_cast<int>(n), entries);
            cut_ = {};
        }
        lines_ += recordLinesOf(0, 1, n);
        return next;
    }

    // Hands a view that indexes lines the lines read and the place of the last complete land
    // tile, a copy: the address of a member handed out would keep the loop's state in memory.
    FACET_ALWAYS_INLINE void linesRead(std::uint64_t lines)
    {
        const BlockPosition last = block_;
        view_.linesRead(lines, last);
    }

    // The pair behind the record: at next when the buffer held it, else by a checked read.
    FACET_ALWAYS_INLINE void nextPair(const std::uint8_t* next)
    {
        if (next) {
            in_.skip(TypePair::size);
        } else {
            beforeCheckedRead();
            next = in_.read(TypePair::size);
        }
        pair_ = {next[0], next[1]};
    }

    // After each record: the position, and now and then a yield. A view told the position
    // now and then gets it before each read that may fail (so that it holds the last
    // record's end when a read fails) and after the last record.
    FACET_ALWAYS_INLINE void recordDone(std::uint64_t position)
    {
        if constexpr (coarse) {
            lastEnd_ = position;
        } else {
            if constexpr (requires { view_.progress(position); })
                view_.progress(position);
            if (yieldCounter_ == yieldCounterLimit) {
                yield(view_);
                yieldCounter_ = 0;
            }
            ++yieldCounter_;
        }
    }
    FACET_ALWAYS_INLINE void beforeCheckedRead()
    {
        if constexpr (coarse && requires { view_.progress(lastEnd_); }) {
            if (lastEnd_ != 0)
                view_.progress(lastEnd_);
        }
    }

    ByteStream& in_;
    View& view_;
    RunTotals& totals_;
    EntryBuffers& entries_;
    const std::uint64_t stop_;
    TypePair pair_;
    BlockPosition block_;
    // The dump lines of the complete records read, for a view that indexes them.
    std::uint64_t lines_ = 0;
    int yieldCounter_ = 0;
    std::uint64_t lastEnd_ = 0;
    CutRecord cut_;
};

// The records from the current position on, the one there announced by pair, until the
// end of the file or, when Bounded, the record that starts at stop (not read). The pair
// and the place are handed back at the end; a failure leaves them as they were, and the
// totals hold what was counted so far.
template <bool Bounded = false, class View>
void recordLoop(ByteStream& in, View& view, RunTotals& totalsIo, TypePair& pair, BlockPosition& block,
                std::uint64_t stop = std::numeric_limits<std::uint64_t>::max())
{
    // The totals in a local while the records are read (the view's stores cannot touch
    // them), handed back also when a read fails.
    RunTotals totals = totalsIo;
    struct Back {
        RunTotals& to;
        RunTotals& from;
        ~Back() { to = from; }
    } back{totalsIo, totals};
    typename RecordLoop<Bounded, View>::EntryBuffers entries;
    RecordLoop<Bounded, View> loop(in, view, totals, entries, pair, block, stop);
    loop.run();
    pair = loop.pair();
    block = loop.block();
}

// The file's header, handed to the view; cut short, it is handed over as far as it was read.
template <class View>
void readHeader(ByteStream& in, View& view)
{
    HeaderRecord header;
    header.header.facet = in.readU8();
    try {
        const std::uint8_t* types = in.read(2);
        header.header.firstType = types[0];
        header.header.secondType = types[1];
    } catch (const fileio::IoError&) {
        header.complete = false;
        view.record(header);
        throw;
    }
    view.record(header);
}

template <class View>
void readRecords(ByteStream& in, std::string_view fileName, View& view, RunTotals& totals)
{
    const std::uint64_t fileSize = in.size();
    if constexpr (requires { view.runStarted(fileName, fileSize); })
        view.runStarted(fileName, fileSize);
    readHeader(in, view);

    TypePair pair{0, 0};  // not the header's bytes: the first record is a land tile
    BlockPosition block;
    yield(view);

    Batches<View> batches(view);
    batches.begin();
    recordLoop(in, view, totals, pair, block);

    if constexpr (requires { view.totalsRead(totals); })
        view.totalsRead(totals);
    batches.endDump();
    yield(view);
    if constexpr (requires { view.sortList(); })
        view.sortList();
    batches.endList();
}

}  // namespace detail

}  // namespace facet
