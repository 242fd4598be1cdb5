// The run as a template over its view, so that a view of a final class gets its calls
// inlined: the window and the command line call readFacetWith with their own view types.
// ReadFacet(…, RunView&) is the instance for a view known only by the interface.
#pragma once

#include "facet/input.h"
#include "facet/run.h"

#include <utility>

namespace facet {

// The run lets its view yield before the records, after the 64th record and then after
// every 63 further ones, and once after the last. The counter is tested before it is
// counted up, so reaching this value takes 64 records the first time and 63 after that.
inline constexpr int yieldCounterLimit = 63;

namespace detail {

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

template <class View>
void delimiterGroup(ByteStream& in, View& view, RunTotals& totals, int n)
{
    view.appendLine({LineForm::Delimiter});
    view.appendLine({LineForm::Type1, n});
    view.appendLine({LineForm::Empty});
    totals.delimiters += static_cast<std::uint64_t>(n);
    in.stepBack(DelimiterEntry::stepBack);
    for (int i = 1; i <= n; ++i) {
        const DelimiterEntry e = DelimiterEntry::decode(in.read(DelimiterEntry::size));
        view.appendLine({LineForm::RelativeDirection, e.direction});
        view.appendLine({LineForm::Z, e.z});
        view.appendLine({LineForm::Graphics, e.graphic});
        view.delimiterEntryRead(e);
        if (i < n) {
            in.skip(DelimiterEntry::gap);
            view.appendLine({LineForm::Empty});
        } else {
            in.skip(DelimiterEntry::trail);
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
    totals.staticTiles += static_cast<std::uint64_t>(n);
    for (int i = 1; i <= n; ++i) {
        const StaticEntry e = StaticEntry::decode(in.read(StaticEntry::size));
        view.appendLine({LineForm::Graphics, e.graphic});
        view.appendLine({LineForm::Z, e.z});
        view.appendLine({LineForm::Color, e.color});
        view.staticEntryRead(e);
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
    const std::uint64_t offset = in.pos();
    const LandTile t = LandTile::decode(in.read(LandTile::size));
    view.AddIdPair(t.krGraphic, t.uoGraphic);
    view.appendLine({LineForm::Z, t.z});
    view.appendLine({LineForm::KRGraphic, t.krGraphic});
    view.appendLine({LineForm::UOGraphic, t.uoGraphic});
    view.appendLine({LineForm::Separator});
    view.landTileRead({block, offset, t});
}

}  // namespace detail

// Reads the file behind in, from its start, into view.
template <class View>
RunTotals readFacetWith(ByteStream& in, std::string_view fileName, View& view)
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
    view.yield();

    view.beginDumpUpdate();
    detail::BatchGuard<View, &View::endDumpUpdate> dumpBatch(view);
    view.beginListUpdate();
    detail::BatchGuard<View, &View::endListUpdate> listBatch(view);

    // The end of the file is tested only here: a record and the pair behind it are read
    // without a test, and a file that ends inside them fails with a short read.
    while (!in.eof()) {
        switch (recordKind(pair)) {
        case RecordKind::Delimiter: detail::delimiterGroup(in, view, totals, pair.type1); break;
        case RecordKind::StaticTile: detail::staticGroup(in, view, totals, pair.type2); break;
        case RecordKind::LandTile: detail::landTile(in, view, totals, block); break;
        }
        view.setProgressPosition(in.pos());
        if (yieldCounter == yieldCounterLimit) {
            view.yield();
            yieldCounter = 0;
        }
        const std::uint8_t* p = in.read(TypePair::size);
        pair = {p[0], p[1]};
        ++yieldCounter;
    }

    view.setCaption(Caption::Delimiters, totalCaption(Caption::Delimiters, totals.delimiters));
    view.setCaption(Caption::LandTiles, totalCaption(Caption::LandTiles, totals.landTiles));
    view.setCaption(Caption::StaticTiles, totalCaption(Caption::StaticTiles, totals.staticTiles));
    dumpBatch.end();
    view.yield();
    view.sortList();
    listBatch.end();
    return totals;
}

// Reads from source, in blocks of the stream's default size.
template <class View>
RunTotals readFacetWith(BlockSource& source, std::string_view fileName, View& view)
{
    ByteStream in(source);
    return readFacetWith(in, fileName, view);
}

// Opens the named file or package member, reads it and closes it, checked.
template <class View>
RunTotals readFacetWith(const std::string& fileName, View& view)
{
    InputSource file(fileName);
    ByteStream in(file);
    const RunTotals totals = readFacetWith(in, fileName, view);
    file.close();
    return totals;
}

}  // namespace facet
