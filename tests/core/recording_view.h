// A RunView that records every call in order, for tests of what a run does to its view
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

class RecordingView : public facet::RunView {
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

    void clearDump() override { add(Op::ClearDump); }
    void appendLine(const facet::DumpLine& line) override
    {
        if (line.form == facet::LineForm::Separator)
            ++separators_;
        add(Op::Line, facet::formatLine(line));
    }
    void beginDumpUpdate() override { add(Op::BeginDump); }
    void endDumpUpdate() override { add(Op::EndDump); }
    void clearList() override
    {
        list.clear();
        add(Op::ClearList);
    }
    void beginListUpdate() override { add(Op::BeginList); }
    void endListUpdate() override { add(Op::EndList); }
    void sortList() override
    {
        list.sort();
        add(Op::Sort);
    }
    void AddIdPair(std::uint16_t uokrId, std::uint16_t twoDId) override
    {
        list.AddIdPair(std::to_string(uokrId), std::to_string(twoDId));
        add(Op::Pair, std::to_string(twoDId) + " / " + std::to_string(uokrId), twoDId);
    }
    void setProgressMax(std::uint64_t max) override { add(Op::ProgressMax, {}, max); }
    void setProgressPosition(std::uint64_t position) override { add(Op::ProgressPosition, {}, position); }
    void setCaption(facet::Caption which, std::string_view text) override
    {
        add(Op::Caption, std::string(text), static_cast<std::uint64_t>(which));
    }
    void yield() override { add(Op::Yield); }
    // The record hooks are kept apart from the events, which keep the run's calls.
    void landTileRead(const facet::LandTileRecord& r) override { landRecords.push_back(r); }
    void staticEntryRead(const facet::StaticEntry& e) override { staticEntries.push_back(e); }
    void delimiterEntryRead(const facet::DelimiterEntry& e) override { delimiterEntries.push_back(e); }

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

private:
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
    facet::RunTotals totals;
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
    try {
        if (blockSize == facet::ByteStream::defaultBlockSize) {
            r.totals = facet::ReadFacet(source, name, r.view);
        } else {
            facet::ByteStream in(source, blockSize);
            r.totals = facet::ReadFacet(in, name, r.view);
        }
    } catch (const fileio::IoError& e) {
        r.error = e.code();
    }
    r.dump = r.view.lines();
    return r;
}

}  // namespace testing_facet
