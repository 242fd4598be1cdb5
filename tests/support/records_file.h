// The bytes of a facet file that reads back as the records given, for tests that need a
// dump of chosen lines. A file begins with its header (a header of zeros when none is
// given) and a land tile (the pair before the first record is implied: a land tile of
// zeros goes before a group given first); land tiles take their places in the run's
// numbering, not the ones the records name; a record cut short ends the file.
#pragma once

#include "facet/record.h"
#include "facet/run.h"

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace test_support {

class RecordsFile {
public:
    RecordsFile& add(const facet::HeaderRecord& r)
    {
        header_ = true;
        u8(r.header.facet);
        if (r.complete) {
            u8(r.header.firstType);
            u8(r.header.secondType);
        }
        ended_ = !r.complete;
        return *this;
    }
    RecordsFile& add(const facet::LandTileRecord& r)
    {
        if (!header_)
            add(facet::HeaderRecord{});
        if (!first_)
            pair(0, 0);
        first_ = false;
        if (!r.complete) {
            u8(0xEE);  // the body begins and the file ends
            ended_ = true;
            return *this;
        }
        u8(static_cast<std::uint8_t>(r.tile.z));
        u8(r.tile.krGraphic & 0xFF);
        u8(r.tile.krGraphic >> 8);
        u8(r.tile.uoGraphic >> 8);
        u8(r.tile.uoGraphic & 0xFF);
        u8(0xEE);
        return *this;
    }
    RecordsFile& add(const facet::StaticGroupRecord& r)
    {
        if (first_)
            add(facet::LandTileRecord{});
        pair(0, r.count);
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            if (i != 0)
                u8(0xEE), u8(0xEE);
            const facet::StaticEntry& e = r.entries[i];
            u8(e.graphic & 0xFF), u8(e.graphic >> 8), u8(0xEE), u8(0xEE), u8(static_cast<std::uint8_t>(e.z));
            u8(e.color & 0xFF), u8(e.color >> 8);
        }
        if (!r.complete()) {
            u8(0xEE);  // the next entry begins and the file ends
            ended_ = true;
        }
        return *this;
    }
    RecordsFile& add(const facet::DelimiterGroupRecord& r)
    {
        if (first_)
            add(facet::LandTileRecord{});
        for (std::size_t i = 0; i < r.entries.size(); ++i) {
            const facet::DelimiterEntry& e = r.entries[i];
            u8(i == 0 ? r.count : 0xEE), u8(e.direction), u8(static_cast<std::uint8_t>(e.z));
            u8(e.graphic & 0xFF), u8(e.graphic >> 8), u8(0xEE);
        }
        if (!r.complete()) {
            if (r.entries.empty())
                u8(r.count);
            u8(0xEE);  // the next entry begins and the file ends
            ended_ = true;
        }
        return *this;
    }
    template <class... Records>
    RecordsFile& add(const Records&... records)
    {
        (add(records), ...);
        return *this;
    }

    // The file's bytes: a file whose last record is whole ends with the pair after it.
    std::vector<std::uint8_t> bytes() const
    {
        std::vector<std::uint8_t> out = bytes_;
        if (!ended_ && !first_)
            out.push_back(0x5A), out.push_back(0xA5);
        return out;
    }
    std::string text() const
    {
        const std::vector<std::uint8_t> b = bytes();
        return std::string(b.begin(), b.end());
    }

private:
    void u8(unsigned v) { bytes_.push_back(static_cast<std::uint8_t>(v)); }
    void pair(unsigned a, unsigned b) { u8(a), u8(b); }

    std::vector<std::uint8_t> bytes_;
    bool header_ = false;
    bool first_ = true;   // no record after the header yet
    bool ended_ = false;  // a record cut short ended the file
};

// A run's view that keeps every line.
struct LinesView {
    std::vector<facet::DumpLine> lines;
    template <class Record>
    void record(const Record& r)
    {
        facet::recordLines(r, 0, [&](const facet::DumpLine& l) {
            lines.push_back(l);
            return false;
        });
    }
};

// The dump's lines of a facet file's bytes, as a whole run makes them.
inline std::vector<facet::DumpLine> wholeRunLines(std::span<const std::uint8_t> bytes)
{
    LinesView view;
    facet::MemorySource source(bytes);
    (void)facet::readFacet(source, "records", view);
    return view.lines;
}

}  // namespace test_support
