// A view that records every call of a run in order, for tests of what a run does to its view
// and when.
#pragma once

#include "facet/run.h"
#include "idpairs/pair_list.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace testing_facet {

class RecordingView {
public:
    enum class Op {
        ClearDump, Line, BeginDump, EndDump,
        ClearList, BeginList, EndList, Sort, Pair,
        ProgressMax, ProgressPosition, Caption, Yield,
    };
    struct Event {
        Op op;
        std::string text;         // the line's or caption's text
        std::uint64_t value = 0;  // progress values, the caption's label, the pair's 2D ID
        std::uint64_t recordsSoFar = 0;  // records whose block is complete in the dump
    };

    void runStarted(std::string_view fileName, std::uint64_t fileSize)
    {
        add(Op::Caption, std::string(fileName), static_cast<std::uint64_t>(facet::Caption::FileName));
        add(Op::ProgressMax, {}, fileSize);
        add(Op::ClearDump);
        list.clear();
        add(Op::ClearList);
    }
    void record(const facet::HeaderRecord& r) { addLines(r); }
    void record(const facet::LandTileRecord& r)
    {
        addLines(r);
        landRecords.push_back(r);
        if (r.complete) {
            const std::uint16_t uokrId = r.tile.krGraphic;
            const std::uint16_t twoDId = r.tile.uoGraphic;
            list.add(std::to_string(twoDId), std::to_string(uokrId));
            add(Op::Pair, std::to_string(twoDId) + " / " + std::to_string(uokrId), twoDId);
        }
    }
    void record(const facet::StaticGroupRecord& r)
    {
        addLines(r);
        staticEntries.insert(staticEntries.end(), r.entries.begin(), r.entries.end());
        for (std::size_t i = 0; i < r.entries.size(); ++i)
            staticOffsets.push_back(r.entryOffset(i));
    }
    void record(const facet::DelimiterGroupRecord& r)
    {
        addLines(r);
        delimiterEntries.insert(delimiterEntries.end(), r.entries.begin(), r.entries.end());
        for (std::size_t i = 0; i < r.entries.size(); ++i)
            delimiterOffsets.push_back(r.entryOffset(i));
    }
    void beginBatch()
    {
        add(Op::BeginDump);
        add(Op::BeginList);
    }
    void totalsRead(const facet::RunTotals& t)
    {
        using facet::Caption;
        add(Op::Caption, facet::totalCaption(Caption::Delimiters, t.delimiters), static_cast<std::uint64_t>(Caption::Delimiters));
        add(Op::Caption, facet::totalCaption(Caption::LandTiles, t.landTiles), static_cast<std::uint64_t>(Caption::LandTiles));
        add(Op::Caption, facet::totalCaption(Caption::StaticTiles, t.staticTiles),
            static_cast<std::uint64_t>(Caption::StaticTiles));
    }
    void endDumpBatch() { add(Op::EndDump); }
    void sortList()
    {
        list.sort();
        add(Op::Sort);
    }
    void endListBatch() { add(Op::EndList); }
    void progress(std::uint64_t position) { add(Op::ProgressPosition, {}, position); }
    void yield() { add(Op::Yield); }

    // The dump as text, line by line.
    std::vector<std::string> lines() const { return texts(Op::Line); }
    std::vector<std::string> texts(Op op) const
    {
        std::vector<std::string> out;
        for (const Event& e : events)
            if (e.op == op)
                out.push_back(e.text);
        return out;
    }
    std::vector<std::uint64_t> values(Op op) const
    {
        std::vector<std::uint64_t> out;
        for (const Event& e : events)
            if (e.op == op)
                out.push_back(e.value);
        return out;
    }
    // How many records had been dumped at each yield.
    std::vector<std::uint64_t> yieldPoints() const
    {
        std::vector<std::uint64_t> out;
        for (const Event& e : events)
            if (e.op == Op::Yield)
                out.push_back(e.recordsSoFar);
        return out;
    }
    // Every call but dump lines, pairs and progress positions: the run's frame.
    std::vector<Op> frame() const
    {
        std::vector<Op> out;
        for (const Event& e : events)
            if (e.op != Op::Line && e.op != Op::Pair && e.op != Op::ProgressPosition)
                out.push_back(e.op);
        return out;
    }

    std::vector<Event> events;
    idpairs::PairList list;
    std::vector<facet::LandTileRecord> landRecords;
    std::vector<facet::StaticEntry> staticEntries;
    std::vector<facet::DelimiterEntry> delimiterEntries;
    std::vector<std::uint64_t> staticOffsets;     // of each static entry's bytes
    std::vector<std::uint64_t> delimiterOffsets;  // of each delimiter entry's bytes

private:
    // The record's lines, as the core's record function gives them.
    template <class Record>
    void addLines(const Record& r)
    {
        facet::recordLines(r, 0, [&](const facet::DumpLine& line) {
            if (line.form == facet::LineForm::Separator)
                ++separators_;
            add(Op::Line, facet::formatLine(line));
            return false;
        });
    }
    void add(Op op, std::string text = {}, std::uint64_t value = 0)
    {
        // Every record's block ends with a separator; so does the header's.
        events.push_back({op, std::move(text), value, separators_ > 0 ? separators_ - 1 : 0});
    }
    std::uint64_t separators_ = 0;
};

struct RunResult {
    RecordingView view;
    std::optional<int> error;  // the I/O error's code when the run failed
    facet::RunTotals totals;  // also of a failed run: what it read
    std::vector<std::string> dump;  // the view's lines once the run is over
    const std::vector<std::string>& lines() const { return dump; }
};

// Runs over bytes in memory. The default block size goes through the entry over a source;
// other sizes through the one over a stream with small blocks, so reads cross block edges.
inline RunResult runBytes(std::span<const std::uint8_t> bytes,
                          std::size_t blockSize = facet::ByteStream::defaultBlockSize,
                          std::string_view name = "test.dat")
{
    RunResult r;
    facet::MemorySource source(bytes);
    facet::RunOutcome outcome;
    if (blockSize == facet::ByteStream::defaultBlockSize) {
        outcome = facet::readFacet(source, name, r.view);
    } else {
        facet::ByteStream in(source, blockSize);
        outcome = facet::readFacet(in, name, r.view);
    }
    r.totals = outcome.totals;
    try {
        outcome.throwIfFailed();
    } catch (const fileio::IoError& e) {
        r.error = e.code();
    }
    r.dump = r.view.lines();
    return r;
}

}  // namespace testing_facet
