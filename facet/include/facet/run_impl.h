// The run as a template, so that a view of a final class gets its calls inlined.
// ReadFacet(…, RunView&) is the one instance most callers use.
#pragma once

#include "facet/run.h"

#include <utility>

namespace facet {

namespace detail {

inline std::string captionText(std::string_view label, std::int64_t n)
{
    char buf[24];
    std::string text(label);
    text.append(buf, formatDecimal(n, buf));
    return text;
}

// Ends a batch update exactly once, also when the run fails.
template <class View, void (View::*End)()>
class BatchGuard {
public:
    explicit BatchGuard(View& view) : view_(&view) {}
    ~BatchGuard() { end(); }
    BatchGuard(const BatchGuard&) = delete;
    BatchGuard& operator=(const BatchGuard&) = delete;
    void end()
    {
        if (view_)
            (std::exchange(view_, nullptr)->*End)();
    }

private:
    View* view_;
};

inline constexpr const char* separator = "---------------------";

template <class View>
void delimiterGroup(ByteStream& in, View& view, RunTotals& totals, int n)
{
    view.appendLine({LineForm::Delimiter});
    view.appendLine({LineForm::Type1, n});
    view.appendLine({LineForm::Empty});
    totals.delimiters += n;
    in.stepBack(1);
    for (int i = 1; i <= n; ++i) {
        const DelimiterEntry e = DelimiterEntry::decode(in.read(DelimiterEntry::size));
        view.appendLine({LineForm::RelativeDirection, e.direction});
        view.appendLine({LineForm::Z, e.z});
        view.appendLine({LineForm::Graphics, e.graphic});
        if (i < n) {
            in.skip(1);
            view.appendLine({LineForm::Empty});
            in.skip(1);
        } else {
            in.skip(1);
        }
    }
    view.appendLine({LineForm::Separator});
}

template <class View>
void staticGroup(ByteStream& in, View& view, RunTotals& totals, int n)
{
    view.appendLine({LineForm::StaticTile});
    view.appendLine({LineForm::Type2, n});
    view.appendLine({LineForm::Empty});
    totals.staticTiles += n;
    for (int i = 1; i <= n; ++i) {
        const StaticEntry e = StaticEntry::decode(in.read(StaticEntry::size));
        view.appendLine({LineForm::Graphics, e.graphic});
        view.appendLine({LineForm::Z, e.z});
        view.appendLine({LineForm::Color, e.color});
        if (i < n) {
            in.skip(StaticEntry::gap);
            view.appendLine({LineForm::Empty});
        }
    }
    view.appendLine({LineForm::Separator});
}

template <class View>
void landTile(ByteStream& in, View& view, RunTotals& totals, BlockPosition& block)
{
    if (++block.y == 64) {
        block.y = 0;
        ++block.x;
    }
    view.appendLine({LineForm::BlockPosition, block.x, block.y});
    view.appendLine({LineForm::LandTile});
    ++totals.landTiles;
    const LandTile t = LandTile::decode(in.read(LandTile::size));
    view.AddIdPair(t.krGraphic, t.uoGraphic);
    view.appendLine({LineForm::Z, t.z});
    view.appendLine({LineForm::KRGraphic, t.krGraphic});
    view.appendLine({LineForm::UOGraphic, t.uoGraphic});
    view.appendLine({LineForm::Separator});
}

// Steps 2 to 18 of the run, over an open stream.
template <class View>
RunTotals readRecords(ByteStream& in, std::string_view fileName, View& view)
{
    const std::uint64_t fileSize = in.size();
    view.setCaption(Caption::FileName, fileName);
    view.setProgressMax(fileSize);
    RunTotals totals;
    int yieldCounter = 0;
    view.clearDump();
    view.clearList();

    view.appendLine({LineForm::Facet, in.readU8()});
    const std::uint8_t* types = in.read(2);
    const FacetHeader header{0, types[0], types[1]};
    view.appendLine({LineForm::FirstType, header.firstType});
    view.appendLine({LineForm::SecondType, header.secondType});
    view.appendLine({LineForm::HeaderBlock, header.block()});

    TypePair pair{0, 0};  // not the header's bytes: the first record is a land tile
    BlockPosition block;
    view.appendLine({LineForm::Separator});
    view.processMessages();

    view.beginDumpUpdate();
    BatchGuard<View, &View::endDumpUpdate> dumpBatch(view);
    view.beginListUpdate();
    BatchGuard<View, &View::endListUpdate> listBatch(view);

    while (!in.eof()) {
        switch (recordKind(pair)) {
        case RecordKind::Delimiter: delimiterGroup(in, view, totals, pair.type1); break;
        case RecordKind::StaticTile: staticGroup(in, view, totals, pair.type2); break;
        case RecordKind::LandTile: landTile(in, view, totals, block); break;
        }
        view.setProgressPosition(in.pos());
        if (yieldCounter == 63) {
            view.processMessages();
            yieldCounter = 0;
        }
        const std::uint8_t* p = in.read(TypePair::size);
        pair = {p[0], p[1]};
        ++yieldCounter;
    }

    view.setCaption(Caption::Delimiters, captionText("Delimiters : ", totals.delimiters));
    view.setCaption(Caption::LandTiles, captionText("Land Tiles : ", totals.landTiles));
    view.setCaption(Caption::StaticTiles, captionText("Static Tiles : ", totals.staticTiles));
    dumpBatch.end();
    view.processMessages();
    view.sortList();
    listBatch.end();
    return totals;
}

}  // namespace detail

template <class View>
RunTotals readFacetWith(BlockSource& source, std::string_view fileName, View& view)
{
    ByteStream in(source);
    return detail::readRecords(in, fileName, view);
}

template <class View>
RunTotals readFacetWith(const std::string& fileName, View& view)
{
    FileSource file(fileName);
    ByteStream in(file);
    const RunTotals totals = detail::readRecords(in, fileName, view);
    file.close();
    return totals;
}

}  // namespace facet
