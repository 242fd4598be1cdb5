// The run: reads a facet file from start to end into a view (the window or the command
// line), one block of dump lines per record, every land tile's ID pair to the list.
#pragma once

#include "facet/byte_stream.h"
#include "facet/captions.h"
#include "facet/dump_line.h"
#include "facet/layout.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace facet {


// Numbering of land tiles: the k-th (from 0) is X = k div 64, Y = k mod 64.
struct BlockPosition {
    std::int64_t x = 0;
    std::int64_t y = -1;
};

// One land tile as read: where it stands in the numbering, where its body starts in the
// file, and what it holds.
struct LandTileRecord {
    BlockPosition block;
    std::uint64_t offset = 0;
    LandTile tile;
};

// What a run needs of its view (the window, the command line), and nothing more.
class RunView {
public:
    virtual ~RunView() = default;

    // The dump.
    virtual void clearDump() = 0;
    virtual void appendLine(const DumpLine& line) = 0;
    virtual void beginDumpUpdate() = 0;
    virtual void endDumpUpdate() = 0;

    // The ID list.
    virtual void clearList() = 0;
    virtual void beginListUpdate() = 0;
    virtual void endListUpdate() = 0;
    virtual void sortList() = 0;
    // Offers one land tile's pair: the KR graphic (UOKR ID) and the UO graphic (2D client ID).
    virtual void AddIdPair(std::uint16_t uokrId, std::uint16_t twoDId) = 0;

    // Progress, counted in bytes.
    virtual void setProgressMax(std::uint64_t max) = 0;
    virtual void setProgressPosition(std::uint64_t position) = 0;

    virtual void setCaption(Caption which, std::string_view text) = 0;

    // Lets the front end handle pending input and repaint; called now and then during a run.
    virtual void yield() = 0;

    // What each record held, for views that keep facts rather than lines. Each is called
    // after the record's dump lines; a delimiter or static group calls once per entry.
    virtual void landTileRead(const LandTileRecord& record) { (void)record; }
    virtual void staticEntryRead(const StaticEntry& entry) { (void)entry; }
    virtual void delimiterEntryRead(const DelimiterEntry& entry) { (void)entry; }
};

// What a run counted: delimiter entries, land tiles, static tile entries.
struct RunTotals {
    std::uint64_t delimiters = 0;
    std::uint64_t landTiles = 0;
    std::uint64_t staticTiles = 0;
};

// The message the Start command shows when the name does not name a file.
std::string missingFileMessage(std::string_view name);

// True when name names something that exists and is not a folder, or a member of a
// package as PKG.uop/NAME.
bool fileExists(const std::string& name);

// Reads the named file (or package member) into view. Raises IoError on any failure; the file is closed and
// both batch updates are ended on the way out, and what was produced stays in the view.
RunTotals ReadFacet(const std::string& fileName, RunView& view);

// The same over any source; fileName only goes to the file-name caption.
RunTotals ReadFacet(BlockSource& source, std::string_view fileName, RunView& view);

// The same over an open stream, from its current position (the start of the file), for
// callers that choose the stream's block size.
RunTotals ReadFacet(ByteStream& in, std::string_view fileName, RunView& view);

}  // namespace facet

#include "facet/run_impl.h"
