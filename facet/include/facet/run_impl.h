// The run as a template over its view, so that a view's calls are inlined: the window, the
// command line and the tests call readFacetWith with their own view types.
#pragma once

#include "facet/input.h"
#include "facet/run.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <limits>
#include <optional>
#include <span>
#include <exception>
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

// The place n land tiles on (n at least 1).
inline void advanceBlock(BlockPosition& block, std::uint64_t n) noexcept
{
    const std::int64_t y = block.y + static_cast<std::int64_t>(n);
    block.x += y / 64;
    block.y = y % 64;
}

// A view told the position now and then that takes no group: the run walks the records by
// their lengths, read off the pairs, and hands it only the land tiles.
template <class View>
concept TakesLandTilesOnly = CoarseProgress<View> && !TakesRecord<View, StaticGroupRecord> &&
                             !TakesRecord<View, DelimiterGroupRecord>;

// The bytes from a record's start to the pair behind it, for each kind; a delimiter group
// starts one byte back.
inline constexpr std::size_t landTileLength = LandTile::size;
constexpr std::size_t staticGroupLength(unsigned n) noexcept
{
    return n * (StaticEntry::size + StaticEntry::gap) - StaticEntry::gap;
}
constexpr std::size_t delimiterGroupLength(unsigned n) noexcept
{
    return n * (DelimiterEntry::size + DelimiterEntry::gap) - DelimiterEntry::gap + DelimiterEntry::trail -
           DelimiterEntry::stepBack;
}
inline constexpr std::size_t longestRecord = std::max({landTileLength, staticGroupLength(255), delimiterGroupLength(255)});

// Where a walk over records by their lengths stands: the pair that announces the next
// record, the place of the last land tile and the entries and land tiles counted.
struct WalkState {
    unsigned type1 = 0;
    unsigned type2 = 0;
    BlockPosition block;
    std::uint64_t delimiters = 0;
    std::uint64_t staticTiles = 0;
    std::uint64_t landTiles = 0;
};

// Makes the compiler hold value as it stands, so that it does not split the tests that made
// it into branches of their own.
inline void keepInRegister(std::size_t& value) noexcept
{
#if defined(__GNUC__)
    asm("" : "+r"(value));
#else
    (void)value;
#endif
}

// Whether the view wants the record of the land tile whose bytes are at tile: a view may
// say from the bytes that a tile changes nothing for it. Asked of every record's bytes.
template <class View>
bool wantsLandTile(const View& view, const std::uint8_t* tile) noexcept
{
    if constexpr (requires { view.wantsLandTile(tile); })
        return view.wantsLandTile(tile);
    else
        return true;
}

// Walks the records from start, the one there announced by the state's pair, up to the last
// that starts at or before last, whose bytes and the pair behind it must lie in memory;
// hands the view the land tiles it wants (base is start's offset in the file) and returns
// where the walk stopped. No branch depends on the kind of record but the one to a land
// tile the view wants; the walk is a function of its own, so that it keeps its state in
// registers.
template <class View>
[[gnu::noinline]] const std::uint8_t* walkRecords(const std::uint8_t* const start, const std::uint8_t* const last,
                                                  std::uint64_t base, View& view, WalkState& state)
{
    const BlockPosition first = state.block;
    unsigned type1 = state.type1;
    unsigned type2 = state.type2;
    std::uint64_t delimiters = 0;
    std::uint64_t staticTiles = 0;
    std::uint64_t landTiles = 0;
    const std::uint8_t* p = start;
    do {
        // The length by masks: land tiles and static groups come in no order a branch
        // could foresee.
        const std::size_t delimiter = std::size_t{0} - (type1 != 0);
        const std::size_t land = type1 == 0 && type2 == 0;
        const std::size_t length = (delimiterGroupLength(type1) & delimiter) |
                                   ((staticGroupLength(type2) + land * (landTileLength - staticGroupLength(0))) & ~delimiter);
        std::size_t wanted = land & static_cast<std::size_t>(wantsLandTile(view, p));
        keepInRegister(wanted);  // one branch on both tests, seldom taken
        if (wanted != 0) [[unlikely]] {
            BlockPosition block = first;
            advanceBlock(block, landTiles + 1);
            view.record(LandTileRecord{block, base + static_cast<std::uint64_t>(p - start), LandTile::decode(p), true});
        }
        landTiles += land;
        delimiters += type1;
        staticTiles += type1 == 0 ? type2 : 0;
        type1 = p[length];
        type2 = p[length + 1];
        p += length + TypePair::size;
    } while (p <= last);
    state.type1 = type1;
    state.type2 = type2;
    if (landTiles != 0)
        advanceBlock(state.block, landTiles);
    state.delimiters = delimiters;
    state.staticTiles = staticTiles;
    state.landTiles = landTiles;
    return p;
}

template <class View>
void landTile(ByteStream& in, View& view, RunTotals& totals, BlockPosition& block)
{
    nextBlock(block);
    LandTileRecord r{block, in.pos(), {}, true};
    try {
        r.tile = LandTile::decode(in.read(LandTile::size));
    } catch (const fileio::IoError&) {
        r.complete = false;
        view.record(r);
        throw;
    }
    ++totals.landTiles;
    view.record(r);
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
                const std::uint8_t* const p = walkRecords(start, last, base, view, state);
                pair = {static_cast<std::uint8_t>(state.type1), static_cast<std::uint8_t>(state.type2)};
                block = state.block;
                totals.delimiters += state.delimiters;
                totals.staticTiles += state.staticTiles;
                totals.landTiles += state.landTiles;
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
                    view.record(LandTileRecord{block, base + static_cast<std::uint64_t>(p - start),
                                               LandTile::decode(p), true});
                    pair = {p[LandTile::size], p[LandTile::size + 1]};
                    p += step;
                    recordDone(base + static_cast<std::uint64_t>(p - start) - TypePair::size);
                    more = static_cast<std::uint8_t>(pair.type1 | pair.type2);
                } while (more == 0 && p <= last);
                totals.landTiles += static_cast<std::uint64_t>(p - start) / step;
                in.skip(static_cast<std::uint64_t>(p - start));
                continue;
            }
            beforeCheckedRead();
            landTile(in, view, totals, block);
            break;
        }
        case RecordKind::Delimiter:
            next = bufferedGroup<DelimiterGroupRecord>(in, view, totals.delimiters, pair.type1, delimiters);
            if (!next) {
                beforeCheckedRead();
                group<DelimiterGroupRecord>(in, view, totals.delimiters, pair.type1, delimiters);
            }
            break;
        case RecordKind::StaticTile:
            next = bufferedGroup<StaticGroupRecord>(in, view, totals.staticTiles, pair.type2, statics);
            if (!next) {
                beforeCheckedRead();
                group<StaticGroupRecord>(in, view, totals.staticTiles, pair.type2, statics);
            }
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

// A view that takes nothing: the walk to a checkpoint.
struct ScanView {
    static bool wantsLandTile(const std::uint8_t*) noexcept { return false; }
    void record(const LandTileRecord&) noexcept {}
};

}  // namespace detail

// Where a run can go on from: the start of a record, the pair that announced it, and the
// place of the land tile before it. The run's start is the checkpoint at offset 0.
struct Checkpoint {
    std::uint64_t offset = 0;
    TypePair pair;
    BlockPosition block;
};

// The bytes past a stretch of a file that a walk over its records may need: the longest
// record that starts in it and the pair behind that record.
inline constexpr std::size_t walkTail = detail::longestRecord + TypePair::size;

// Walks the records from the checkpoint from, whose bytes bytes starts with, to the first
// record that starts at least every bytes further on (every at least 1), without handing
// them to anyone, and returns the checkpoint there. Nullopt when bytes holds fewer than
// every + walkTail bytes: the end of the file is near, and a run reads on to it.
inline std::optional<Checkpoint> nextCheckpoint(std::span<const std::uint8_t> bytes, const Checkpoint& from,
                                                std::uint64_t every) noexcept
{
    if (every == 0 || bytes.size() < every + walkTail)
        return std::nullopt;
    // From the run's start the records follow the header.
    const std::size_t first = from.offset == 0 ? FacetHeader::size : 0;
    detail::WalkState state{from.offset == 0 ? 0u : from.pair.type1, from.offset == 0 ? 0u : from.pair.type2,
                            from.offset == 0 ? BlockPosition{} : from.block};
    const std::uint8_t* const start = bytes.data() + first;
    const std::uint8_t* const last = bytes.data() + std::max<std::uint64_t>(every - 1, first);
    detail::ScanView view;
    const std::uint8_t* const p = detail::walkRecords(start, last, from.offset + first, view, state);
    return Checkpoint{from.offset + static_cast<std::uint64_t>(p - bytes.data()),
                      TypePair{static_cast<std::uint8_t>(state.type1), static_cast<std::uint8_t>(state.type2)},
                      state.block};
}

// Reads the records of one range of the file behind in, from checkpoint from to the record
// that starts at stop (not read) or the end of the file, into a view that follows no frame
// but the position. From the run's start it reads the header first. An I/O error ends the
// range and comes back in the outcome, as from a whole run.
template <class View>
RunOutcome readRangeWith(ByteStream& in, const Checkpoint& from, std::uint64_t stop, View& view)
{
    RunOutcome outcome;
    try {
        TypePair pair = from.pair;
        BlockPosition block = from.block;
        in.seek(from.offset);
        if (from.offset == 0) {
            detail::readHeader(in, view);
            pair = {0, 0};
            block = {};
        }
        detail::recordLoop<true>(in, view, outcome.totals, pair, block, stop);
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Reads the file behind in, from its start, into view. An I/O error ends the run; it comes
// back in the outcome with the totals of what was read, the record it cut short handed to
// the view and both batches ended. Any other failure (of the view) propagates.
template <class View>
RunOutcome readFacetWith(ByteStream& in, std::string_view fileName, View& view)
{
    RunOutcome outcome;
    try {
        detail::readRecords(in, fileName, view, outcome.totals);
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// Reads from source, in blocks of the stream's default size, the next one read ahead when asked.
template <class View>
RunOutcome readFacetWith(BlockSource& source, std::string_view fileName, View& view,
                         ByteStream::ReadAhead ahead = ByteStream::ReadAhead::Off)
{
    try {
        ByteStream in(source, ByteStream::defaultBlockSize, ahead);
        return readFacetWith(in, fileName, view);
    } catch (const fileio::IoError&) {
        return {{}, std::current_exception()};
    }
}

// Opens the named file or package member, reads it (the next block read ahead while one is
// worked through) and closes it, checked. A file that cannot be opened leaves the view
// untouched.
template <class View>
RunOutcome readFacetWith(const std::string& fileName, View& view)
{
    RunOutcome outcome;
    try {
        InputSource file(fileName);
        outcome = readFacetWith(file, fileName, view, ByteStream::ReadAhead::On);
        if (outcome.completed())
            file.close();
    } catch (const fileio::IoError&) {
        outcome.error = std::current_exception();
    }
    return outcome;
}

// The same, raising the error that ended the run; returns the totals of a completed run.
template <class Source, class View>
RunTotals ReadFacet(Source&& source, std::string_view fileName, View& view)
{
    const RunOutcome outcome = readFacetWith(source, fileName, view);
    outcome.throwIfFailed();
    return outcome.totals;
}
template <class View>
RunTotals ReadFacet(const std::string& fileName, View& view)
{
    const RunOutcome outcome = readFacetWith(fileName, view);
    outcome.throwIfFailed();
    return outcome.totals;
}

}  // namespace facet
