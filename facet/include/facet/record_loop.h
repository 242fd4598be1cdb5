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

template <class View>
void landTile(ByteStream& in, View& view, RunTotals& totals, BlockPosition& block, std::uint64_t line = 0)
{
    nextBlock(block);
    LandTileRecord r{block, in.pos(), {}, true};
    try {
        r.tile = LandTile::decode(in.read(LandTile::size));
    } catch (const fileio::IoError&) {
        r.complete = false;
        handLandTile(view, r, line);
        throw;
    }
    ++totals.landTiles;
    handLandTile(view, r, line);
}

// The records from the current position on, the one there announced by pair, until the
// end of the file or, when Bounded, the record that starts at stop (not read).
template <bool Bounded = false, class View>
void recordLoop(ByteStream& in, View& view, RunTotals& totalsIo, TypePair& pairIo, BlockPosition& blockIo,
                std::uint64_t stop = std::numeric_limits<std::uint64_t>::max())
{
    // In locals while the records are read (the view's stores cannot touch them), handed
    // back at the end; a failure leaves them as they were, the totals counted so far.
    TypePair pair = pairIo;
    BlockPosition block = blockIo;
    RunTotals totals = totalsIo;
    struct Back {
        RunTotals& to;
        RunTotals& from;
        ~Back() { to = from; }
    } back{totalsIo, totals};
    if constexpr (!Bounded)
        stop = std::numeric_limits<std::uint64_t>::max();
    int yieldCounter = 0;
    // The dump lines of the complete records read, for a view that indexes them.
    constexpr bool indexing = IndexesLines<View>;
    std::uint64_t lines = 0;
    EntryBuffer<StaticEntry> statics;
    EntryBuffer<DelimiterEntry> delimiters;

    // After each record: the position, and now and then a yield. A view told the position
    // now and then gets it before each read that may fail (so that it holds the last
    // record's end when a read fails) and after the last record.
    constexpr bool coarse = CoarseProgress<View>;
    std::uint64_t lastEnd = 0;
    const auto recordDone = [&](std::uint64_t position) {
        if constexpr (coarse) {
            lastEnd = position;
        } else {
            if constexpr (requires { view.progress(position); })
                view.progress(position);
            if (yieldCounter == yieldCounterLimit) {
                yield(view);
                yieldCounter = 0;
            }
            ++yieldCounter;
        }
    };
    const auto beforeCheckedRead = [&] {
        if constexpr (coarse && requires { view.progress(lastEnd); }) {
            if (lastEnd != 0)
                view.progress(lastEnd);
        }
    };

    // The end of the file is tested only here: a record and the pair behind it are read
    // without a test, and a file that ends inside them fails with a short read. Records
    // whose bytes and the pair behind them are in the stream's buffer are read from it
    // without the checks of a read that may fail.
    // The lines of the record a failing read cuts short: a land tile's first two, a group's
    // head and the entries read (counted in *cutEntries from cutBefore on).
    std::uint64_t cutLines = 0;
    const std::uint64_t* cutEntries = nullptr;
    std::uint64_t cutBefore = 0;
    try {
    while (!in.eof() && (!Bounded || in.pos() < stop)) {
        if constexpr (TakesLandTilesOnly<View>) {
            // While the buffer holds the longest record and the pair behind it, each record
            // is passed over by the length its pair gives, its entries only counted.
            const std::span<const std::uint8_t> buf = in.buffered();
            if (buf.size() >= longestRecord + TypePair::size) {
                const std::uint8_t* const start = buf.data();
                const std::uint64_t base = in.pos();
                std::uint64_t room = buf.size() - (longestRecord + TypePair::size);
                if constexpr (Bounded)
                    room = std::min<std::uint64_t>(room, stop - base - 1);
                const std::uint8_t* const last = start + room;
                WalkState state{pair.type1, pair.type2, block};
                const std::uint8_t* p = start;
                const auto walk = [&](const std::uint8_t* const to) {
                    state.lines = lines;
                    p = walkRecords(p, to, base + static_cast<std::uint64_t>(p - start), view, state);
                    lines = state.lines;
                    totals.delimiters += state.delimiters;
                    totals.staticTiles += state.staticTiles;
                    totals.landTiles += state.landTiles;
                };
                if constexpr (indexing) {
                    // In steps, each ended by a checkpoint.
                    constexpr std::size_t every = View::checkpointBytes;
                    do {
                        walk(static_cast<std::size_t>(last - p) > every ? p + every : last);
                        view.checkpoint(Checkpoint{base + static_cast<std::uint64_t>(p - start),
                                                   TypePair{static_cast<std::uint8_t>(state.type1),
                                                            static_cast<std::uint8_t>(state.type2)},
                                                   state.block},
                                        lines);
                    } while (p <= last);
                } else {
                    walk(last);
                }
                pair = {static_cast<std::uint8_t>(state.type1), static_cast<std::uint8_t>(state.type2)};
                block = state.block;
                in.skip(static_cast<std::uint64_t>(p - start));
                recordDone(in.pos() - TypePair::size);
                continue;
            }
        }
        const std::uint8_t* next = nullptr;
        switch (recordKind(pair)) {
        case RecordKind::LandTile: {
            // Most records are land tiles, most often many in a row.
            const std::span<const std::uint8_t> buf = in.buffered();
            if (buf.size() >= LandTile::size + TypePair::size) [[likely]] {
                constexpr std::size_t step = LandTile::size + TypePair::size;
                const std::uint8_t* const start = buf.data();
                const std::uint64_t base = in.pos();
                // The last record start to read from the buffer: within it, and before stop.
                std::uint64_t room = buf.size() - step;
                if constexpr (Bounded)
                    room = std::min<std::uint64_t>(room, stop - base - 1);
                const std::uint8_t* const last = start + room;
                const std::uint8_t* p = start;
                std::uint8_t more;
                do {
                    nextBlock(block);
                    handLandTile(view, LandTileRecord{block, base + static_cast<std::uint64_t>(p - start), LandTile::decode(p), true},
                                 lines + static_cast<std::uint64_t>(p - start) / step * landTileLines);
                    pair = {p[LandTile::size], p[LandTile::size + 1]};
                    p += step;
                    recordDone(base + static_cast<std::uint64_t>(p - start) - TypePair::size);
                    more = static_cast<std::uint8_t>(pair.type1 | pair.type2);
                } while (more == 0 && p <= last);
                totals.landTiles += static_cast<std::uint64_t>(p - start) / step;
                lines += static_cast<std::uint64_t>(p - start) / step * landTileLines;
                in.skip(static_cast<std::uint64_t>(p - start));
                continue;
            }
            beforeCheckedRead();
            cutLines = 2;
            landTile(in, view, totals, block, lines);
            cutLines = 0;
            lines += landTileLines;
            break;
        }
        case RecordKind::Delimiter:
            next = bufferedGroup<DelimiterGroupRecord>(in, view, totals.delimiters, pair.type1, delimiters);
            if (!next) {
                beforeCheckedRead();
                cutEntries = &totals.delimiters;
                cutBefore = totals.delimiters;
                group<DelimiterGroupRecord>(in, view, totals.delimiters, pair.type1, delimiters);
                cutEntries = nullptr;
            }
            lines += recordLinesOf(0, 1, pair.type1);
            break;
        case RecordKind::StaticTile:
            next = bufferedGroup<StaticGroupRecord>(in, view, totals.staticTiles, pair.type2, statics);
            if (!next) {
                beforeCheckedRead();
                cutEntries = &totals.staticTiles;
                cutBefore = totals.staticTiles;
                group<StaticGroupRecord>(in, view, totals.staticTiles, pair.type2, statics);
                cutEntries = nullptr;
            }
            lines += recordLinesOf(0, 1, pair.type2);
            break;
        }
        recordDone(in.pos());
        if (next) {
            in.skip(TypePair::size);
        } else {
            beforeCheckedRead();
            next = in.read(TypePair::size);
        }
        pair = {next[0], next[1]};
    }
    } catch (const fileio::IoError&) {
        if constexpr (indexing) {
            // A land tile cut short took its place in the numbering.
            BlockPosition lastComplete = block;
            if (cutLines != 0 && --lastComplete.y < 0 && lastComplete.x > 0) {
                --lastComplete.x;
                lastComplete.y = 63;
            }
            view.linesRead(lines + cutLines + (cutEntries ? recordLinesOf(0, 1, *cutEntries - cutBefore) : 0),
                           lastComplete);
        }
        throw;
    }
    if constexpr (indexing)
        view.linesRead(lines, block);
    beforeCheckedRead();
    pairIo = pair;
    blockIo = block;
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
