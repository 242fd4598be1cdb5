// The run as a template over its view, so that a view's calls are inlined: the window, the
// command line and the tests call readFacetWith with their own view types.
#pragma once

#include "facet/input.h"
#include "facet/run.h"

#include <array>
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

// A group of n entries (n from 1 to 255); a delimiter group starts one byte back. A read
// that fails hands the entries read so far to the view, then the error goes on.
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
        view.record(Group{offset, static_cast<std::uint8_t>(n), {entries.data(), static_cast<std::size_t>(i)}});
        throw;
    }
    total += static_cast<std::uint64_t>(n);
    view.record(Group{offset, static_cast<std::uint8_t>(n), {entries.data(), static_cast<std::size_t>(n)}});
}

// The next land tile's place in the numbering.
inline void nextBlock(BlockPosition& block) noexcept
{
    if (++block.y == 64) {
        block.y = 0;
        ++block.x;
    }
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

template <class View>
void readRecords(ByteStream& in, std::string_view fileName, View& view, RunTotals& totals)
{
    const std::uint64_t fileSize = in.size();
    if constexpr (requires { view.runStarted(fileName, fileSize); })
        view.runStarted(fileName, fileSize);
    int yieldCounter = 0;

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

    TypePair pair{0, 0};  // not the header's bytes: the first record is a land tile
    BlockPosition block;
    yield(view);

    Batches<View> batches(view);
    batches.begin();
    EntryBuffer<StaticEntry> statics;
    EntryBuffer<DelimiterEntry> delimiters;

    // After each record: the position, and now and then a yield.
    const auto recordDone = [&](std::uint64_t position) {
        if constexpr (requires { view.progress(position); })
            view.progress(position);
        if (yieldCounter == yieldCounterLimit) {
            yield(view);
            yieldCounter = 0;
        }
    };

    // The end of the file is tested only here: a record and the pair behind it are read
    // without a test, and a file that ends inside them fails with a short read.
    while (!in.eof()) {
        if (recordKind(pair) == RecordKind::LandTile) {
            // Most records are land tiles: one whose body and the pair behind it are both in
            // the stream's buffer is read without the checks of a read that may fail.
            if (const std::uint8_t* p = in.readBuffered(LandTile::size + TypePair::size)) [[likely]] {
                const std::uint64_t end = in.pos() - TypePair::size;
                nextBlock(block);
                ++totals.landTiles;
                view.record(LandTileRecord{block, end - LandTile::size, LandTile::decode(p), true});
                pair = {p[LandTile::size], p[LandTile::size + 1]};
                recordDone(end);
                ++yieldCounter;
                continue;
            }
        }
        switch (recordKind(pair)) {
        case RecordKind::Delimiter:
            group<DelimiterGroupRecord>(in, view, totals.delimiters, pair.type1, delimiters);
            break;
        case RecordKind::StaticTile:
            group<StaticGroupRecord>(in, view, totals.staticTiles, pair.type2, statics);
            break;
        case RecordKind::LandTile: landTile(in, view, totals, block); break;
        }
        recordDone(in.pos());
        const std::uint8_t* p = in.read(TypePair::size);
        pair = {p[0], p[1]};
        ++yieldCounter;
    }

    if constexpr (requires { view.totalsRead(totals); })
        view.totalsRead(totals);
    batches.endDump();
    yield(view);
    if constexpr (requires { view.sortList(); })
        view.sortList();
    batches.endList();
}

}  // namespace detail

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

// Reads from source, in blocks of the stream's default size.
template <class View>
RunOutcome readFacetWith(BlockSource& source, std::string_view fileName, View& view)
{
    try {
        ByteStream in(source);
        return readFacetWith(in, fileName, view);
    } catch (const fileio::IoError&) {
        return {{}, std::current_exception()};
    }
}

// Opens the named file or package member, reads it and closes it, checked. A file that
// cannot be opened leaves the view untouched.
template <class View>
RunOutcome readFacetWith(const std::string& fileName, View& view)
{
    RunOutcome outcome;
    try {
        InputSource file(fileName);
        ByteStream in(file);
        outcome = readFacetWith(in, fileName, view);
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
