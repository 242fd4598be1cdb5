// The page's core: the window's run and dump over a file the worker mounted, called from
// the worker's JavaScript. One run at a time; every call returns its answer as text that
// stays valid until the next call.
#include "dump/file_dump.h"
#include "dump/find.h"
#include "facet/captions.h"
#include "facet/dump_line.h"
#include "facet/package.h"
#include "facet/package_run.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "fileio/io_error.h"
#include "idpairs/ids_file.h"
#include "idpairs/pair_count.h"
#include "idpairs/pair_list.h"
#include "picture/picture.h"

#include <emscripten/emscripten.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tells the page how far the run is (the worker's showProgress, which posts it now and then).
EM_JS(void, postProgress, (double position, double size), { showProgress(position, size); });

struct State {
    dump::FileDump dump;
    idpairs::PairList pairs;
    std::vector<std::string> sources;  // the members read, for the tooltips
    idpairs::PairCounts tally{true};   // the land tiles of the lines before talliedTo
    std::uint64_t talliedTo = 0;
    std::optional<picture::Band> map;  // the map drawn last, its pixels
    picture::Shading mapShading = picture::Shading::Height;
    std::uint64_t mapTiles = 0;
    std::vector<std::uint8_t> mapRow;
    std::string png;                   // its PNG file's bytes
    std::string answer;
};

State& state()
{
    static State s;
    return s;
}

// The window's run view: indexes the dump, keeps each 2D ID's first pair, tells the progress.
class WebView {
public:
    static constexpr bool coarseProgress = true;
    static constexpr std::size_t checkpointBytes = dump::FileDump::checkpointBytes;

    explicit WebView(State& s) : s_(s), index_{s.dump} {}

    void start(std::uint64_t size)
    {
        size_ = size;
        base_ = 0;
        s_.pairs.clear();
        twoDMet_.fill(0);
        postProgress(0, static_cast<double>(size));
    }
    void runStarted(std::string_view, std::uint64_t size)
    {
        if (!members_)
            start(size);
    }
    void record(const facet::HeaderRecord& r) { index_.record(r); }
    bool wantsLandTile(const std::uint8_t* tile) const noexcept
    {
        return !twoDMet_[facet::LandTile::decode(tile).uoGraphic];
    }
    void record(const facet::LandTileRecord& r, std::uint64_t)
    {
        if (r.complete) {
            twoDMet_[r.tile.uoGraphic] = 1;
            s_.pairs.add(r.tile.uoGraphic, r.tile.krGraphic);
        }
    }
    void checkpoint(const facet::Checkpoint& c, std::uint64_t lines)
    {
        index_.checkpoint(c, lines);
        postProgress(static_cast<double>(base_ + c.offset), static_cast<double>(size_));
    }
    void linesRead(std::uint64_t lines, const facet::BlockPosition& last) { index_.linesRead(lines, last); }
    void totalsRead(const facet::RunTotals& t)
    {
        if (!members_)
            totals = t;
    }
    void sortList()
    {
        if (!members_)
            s_.pairs.sort();
    }

    void beginMembers(std::uint64_t size)
    {
        start(size);
        members_ = true;
    }
    void heading(std::size_t index, std::string name)
    {
        s_.dump.beginPart(index, std::move(name));
        index_.headerLines = 0;
    }
    void nextMember(std::uint64_t size) { base_ += size; }
    void endMembers(const facet::RunTotals& t)
    {
        members_ = false;
        totals = t;
        s_.pairs.sort();
    }

    facet::RunTotals totals;

private:
    State& s_;
    dump::IndexView index_;
    std::array<std::uint8_t, 65536> twoDMet_{};
    std::uint64_t size_ = 0;
    std::uint64_t base_ = 0;
    bool members_ = false;
};

std::string jsonString(std::string_view text)
{
    std::string out = "\"";
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (u < 0x20) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", u);
            out += buf;
        } else {
            out += c;
        }
    }
    return out + '"';
}

// Counts the land tiles of the lines up to end into the tally, each member's under its number.
void countTo(State& s, std::uint64_t end)
{
    end = std::min(end, s.dump.size());
    if (s.talliedTo >= end || !s.dump.notice().empty())
        return;
    const auto count = [&](std::uint64_t, facet::BlockPosition, const facet::LandTile& tile) {
        s.tally.count(tile.krGraphic, tile.uoGraphic, 0);  // no offset shown
    };
    const std::vector<dump::FileDump::Heading>& headings = s.dump.headings();
    if (headings.empty()) {
        s.dump.landTiles(s.talliedTo, end, count);
    } else {
        for (std::size_t i = 0; i < headings.size(); ++i) {
            const std::uint64_t first = std::max(s.talliedTo, headings[i].line);
            const std::uint64_t last = std::min(end, i + 1 < headings.size() ? headings[i + 1].line : s.dump.size());
            if (first >= last)
                continue;
            s.tally.setSource(static_cast<std::uint32_t>(i));
            s.dump.landTiles(first, last, count);
        }
    }
    s.talliedTo = end;
}

std::string landTilesText(std::uint64_t n) { return n == 1 ? "1 land tile" : std::to_string(n) + " land tiles"; }

std::string errorText(const std::exception& e) { return fileio::failureText(e, fileio::FileNamed::ByError); }

// Reads what name stands for; returns the error text the window would show, empty when none.
std::string run(const std::string& name, WebView& view)
{
    State& s = state();
    const facet::Input input = facet::resolveInput(name);
    switch (input.kind) {
    case facet::InputKind::Missing:
    case facet::InputKind::Folder:
    case facet::InputKind::StandardInput: return facet::missingFileMessage(name);
    case facet::InputKind::Package:
        // Named alone only when its tables could not be read: their error, as the window's.
        input.packageOrThrow();
        return facet::missingFileMessage(name);
    case facet::InputKind::AllMembers: {
        const facet::Package& package = input.packageOrThrow();
        const std::vector<facet::PackageMember>& members = package.members();
        if (members.empty())
            return input.path + " holds no members";
        std::uint64_t size = 0;
        for (const facet::PackageMember& m : members) {
            size += m.size;
            s.sources.push_back(m.name);
        }
        s.dump.openPackage(package);
        view.beginMembers(size);
        facet::MembersRun membersRun(package);
        facet::RunTotals totals;
        std::string errors;
        for (std::size_t i = 0; i < members.size(); ++i) {
            const std::string memberName = facet::memberPath(package.name(), members[i].name);
            view.heading(i, memberName);
            const facet::RunOutcome outcome = membersRun.read(i, view);
            totals += outcome.totals;
            if (outcome.error) {
                try {
                    std::rethrow_exception(outcome.error);
                } catch (const std::exception& e) {
                    errors += (errors.empty() ? "" : "\n") + ("cannot read " + memberName + ": ") +
                              fileio::failureText(e, fileio::FileNamed::ByCaller);
                }
            }
            view.nextMember(members[i].size);
        }
        view.endMembers(totals);
        s.dump.runEnded();
        membersRun.close();
        return errors;
    }
    case facet::InputKind::Member: {
        const facet::PackageMember* member = input.memberEntry();
        if (!member)
            std::rethrow_exception(input.packageError);
        const facet::Package& package = *input.package;
        s.dump.openPackage(package);
        s.dump.beginPart(static_cast<std::size_t>(member - package.members().data()));
        const facet::RunOutcome outcome = facet::readMember(package, *member, name, view);
        s.dump.runEnded();
        outcome.throwIfFailed();
        return {};
    }
    case facet::InputKind::File: break;
    }
    s.dump.openFile(input.name);
    s.dump.beginPart();
    const facet::RunOutcome outcome = facet::readFacet(s.dump.source(), input.name, view);
    s.dump.runEnded();
    outcome.throwIfFailed();
    return {};
}

}  // namespace

extern "C" {

// The members of the package named, one per line; empty when it names no package, "!" and
// the error's text when its tables cannot be read.
EMSCRIPTEN_KEEPALIVE const char* velmirakMembers(const char* name)
{
    State& s = state();
    s.answer.clear();
    try {
        const facet::Input input = facet::resolveInput(name);
        if (input.kind != facet::InputKind::Package)
            return "";
        const facet::Package& package = input.packageOrThrow();
        for (const facet::PackageMember& m : package.members())
            s.answer += m.name + "\n";
    } catch (const std::exception& e) {
        s.answer = "!" + errorText(e);
    }
    return s.answer.c_str();
}

// Reads name; returns the run's outcome as JSON: the captions, the error text, the lines,
// the pairs (2D, UOKR) in the list's order.
EMSCRIPTEN_KEEPALIVE const char* velmirakRun(const char* name)
{
    State& s = state();
    s.dump.clear();
    s.pairs.clear();
    s.sources.clear();
    s.tally.clear();
    s.talliedTo = 0;
    WebView view(s);
    std::string error;
    bool completed = false;
    try {
        error = run(name, view);
        completed = error.empty() || !s.sources.empty();
    } catch (const std::exception& e) {
        error = errorText(e);
    }
    const facet::RunTotals& t = view.totals;
    std::string& a = s.answer;
    a = "{\"completed\":";
    a += completed ? "true" : "false";
    a += ",\"error\":" + jsonString(error);
    a += ",\"pairCount\":" + jsonString(facet::pairCountCaption(s.pairs.size()));
    if (completed) {
        a += ",\"delimiters\":" + jsonString(facet::totalCaption(facet::Caption::Delimiters, t.delimiters));
        a += ",\"landTiles\":" + jsonString(facet::totalCaption(facet::Caption::LandTiles, t.landTiles));
        a += ",\"staticTiles\":" + jsonString(facet::totalCaption(facet::Caption::StaticTiles, t.staticTiles));
    }
    a += ",\"lines\":" + std::to_string(s.dump.size());
    a += ",\"pairs\":[";
    for (std::size_t i = 0; i < s.pairs.size(); ++i) {
        if (i)
            a += ',';
        a += jsonString(s.pairs.row(i).twoDId) + ',' + jsonString(s.pairs.row(i).uokrId);
    }
    a += "]}";
    return a.c_str();
}

// The text of lines [first, first + count), each ended by a line feed.
EMSCRIPTEN_KEEPALIVE const char* velmirakLines(double first, double count)
{
    State& s = state();
    s.answer.clear();
    const auto from = static_cast<std::uint64_t>(first);
    const std::uint64_t end = std::min<std::uint64_t>(s.dump.size(), from + static_cast<std::uint64_t>(count));
    s.dump.scan(from, end, [&](std::uint64_t, const facet::DumpLine& line) {
        s.answer += s.dump.text(line);
        s.answer += '\n';
        return false;
    });
    return s.answer.c_str();
}

// The bytes of IDs.txt for the list.
EMSCRIPTEN_KEEPALIVE const char* velmirakIds()
{
    State& s = state();
    s.answer = idpairs::formatIds(s.pairs);
    return s.answer.c_str();
}

// The line of the next match from `from` on (or the last before it, backward), wrapping
// around; -1 when no line matches.
EMSCRIPTEN_KEEPALIVE double velmirakFind(const char* text, int matchCase, int wholeLine, double from, int backward)
{
    State& s = state();
    dump::LineMatcher matcher(dump::FindQuery{text, matchCase != 0, wholeLine != 0});
    const std::uint64_t size = s.dump.size();
    const auto start = std::min(static_cast<std::uint64_t>(from), size);
    std::optional<std::uint64_t> found =
        backward ? dump::findInRange(s.dump, matcher, 0, start, true) : dump::findInRange(s.dump, matcher, start, size, false);
    if (!found)
        found = backward ? dump::findInRange(s.dump, matcher, start, size, true) : dump::findInRange(s.dump, matcher, 0, start, false);
    return found ? static_cast<double>(*found) : -1.0;
}

// The `Block X` line of the first land tile at (x, y), looked for only where the index says
// it can be; -1 when there is none.
EMSCRIPTEN_KEEPALIVE double velmirakBlockLine(double x, double y)
{
    State& s = state();
    const facet::DumpLine place{facet::LineForm::BlockPosition, static_cast<std::int64_t>(x),
                                static_cast<std::int64_t>(y)};
    dump::LineMatcher matcher(dump::FindQuery{facet::formatLine(place), true, true});
    for (const dump::FileDump::LineRange& r : s.dump.blockLines({place.a, place.b})) {
        if (const std::optional<std::uint64_t> line = dump::findInRange(s.dump, matcher, r.first, r.end, false))
            return static_cast<double>(*line);
    }
    return -1;
}

// Counts the land tiles of some more lines for the tooltips; 1 once all are counted.
EMSCRIPTEN_KEEPALIVE int velmirakTallySome()
{
    State& s = state();
    countTo(s, s.talliedTo + (std::uint64_t{1} << 17));
    return s.talliedTo >= s.dump.size() || !s.dump.notice().empty() ? 1 : 0;
}

// The tooltip of the list's row: how many land tiles carry its 2D ID and with which UOKR IDs.
EMSCRIPTEN_KEEPALIVE const char* velmirakTooltip(double row)
{
    State& s = state();
    s.answer.clear();
    const auto r = static_cast<std::size_t>(row);
    if (r >= s.pairs.size())
        return "";
    countTo(s, s.dump.size());
    const idpairs::IdPair& pair = s.pairs.row(r);
    const std::optional<std::int32_t> twoD = idpairs::captionValue(pair.twoDId);
    if (!twoD || *twoD < 0 || *twoD > 0xFFFF)
        return "";
    const std::vector<idpairs::PairStat> counts = s.tally.pairsOf(static_cast<std::uint16_t>(*twoD));
    if (counts.empty())
        return "";
    std::uint64_t total = 0;
    for (const idpairs::PairStat& c : counts)
        total += c.landTiles;
    const std::string id = std::to_string(*twoD);
    if (counts.size() == 1) {
        s.answer = "2D ID " + id + ": " + landTilesText(total) + ", all with UOKR ID " +
                   std::to_string(counts.front().uokr);
        return s.answer.c_str();
    }
    s.answer = "2D ID " + id + ": " + landTilesText(total) + " with " + std::to_string(counts.size()) + " UOKR IDs";
    for (const idpairs::PairStat& c : counts) {
        s.answer += "\nUOKR ID " + std::to_string(c.uokr) + ": " + landTilesText(c.landTiles);
        if (std::to_string(c.uokr) == pair.uokrId)
            s.answer += " (listed)";
        if (c.source < s.sources.size())
            s.answer += ", first in " + s.sources[c.source];
    }
    return s.answer.c_str();
}

}  // extern "C"

namespace {

// The lines the map shows: the whole dump, or over the members of a package the first
// member's (their places overlap).
dump::FileDump::LineRange mapLines(const State& s)
{
    const std::vector<dump::FileDump::Heading>& headings = s.dump.headings();
    if (headings.empty())
        return {0, s.dump.size()};
    return {headings[0].line, headings.size() > 1 ? headings[1].line : s.dump.size()};
}

// Hands band the land tiles of the map's lines.
void fillMap(const State& s, picture::Band& band)
{
    const dump::FileDump::LineRange r = mapLines(s);
    s.dump.landTiles(r.first, r.end, [&](std::uint64_t, facet::BlockPosition block, const facet::LandTile& tile) {
        band.put(static_cast<std::uint64_t>(block.x), static_cast<std::uint64_t>(block.y), tile.z, tile.uoGraphic);
    });
}

}  // namespace

extern "C" {

// The map of the land tiles: the height map, or with tileColours the tile map, as facetdump
// --heightmap and --tilemap draw them. Returns its width, height and channels as JSON;
// velmirakMapRow() gives its rows. A map whose pixels pass maxMapBytes is not drawn here.
EMSCRIPTEN_KEEPALIVE const char* velmirakMap(int tileColours)
{
    constexpr std::size_t maxMapBytes = std::size_t{64} << 20;
    State& s = state();
    s.map.reset();
    s.png.clear();
    const dump::FileDump::LineRange r = mapLines(s);
    s.mapShading = tileColours ? picture::Shading::Tiles : picture::Shading::Height;
    s.mapTiles = s.dump.tileExtent(r.first, r.end).tiles;
    const picture::Size size = picture::pictureSize(s.mapTiles);
    const std::uint64_t bytes = std::uint64_t{size.width} * size.height * picture::keptBytes(s.mapShading);
    s.answer = "{\"width\":" + std::to_string(size.width) + ",\"height\":" + std::to_string(size.height) +
               ",\"channels\":" + (tileColours ? "4" : "2") + ",\"tiles\":" + std::to_string(s.mapTiles);
    if (bytes > maxMapBytes) {
        s.answer += ",\"tooLarge\":true}";
        return s.answer.c_str();
    }
    s.answer += "}";
    if (size.width > 0) {
        s.map.emplace(s.mapShading, s.mapTiles, 0, size.height);
        fillMap(s, *s.map);
    }
    return s.answer.c_str();
}

// Row y of the map drawn last, its PNG pixels (grey and alpha, or RGBA): where they are.
EMSCRIPTEN_KEEPALIVE const std::uint8_t* velmirakMapRow(double y)
{
    State& s = state();
    const picture::Size size = picture::pictureSize(s.mapTiles);
    s.mapRow.resize(std::size_t{size.width} * 4);
    if (s.map)
        s.map->row(static_cast<std::uint32_t>(y), s.mapRow.data());
    return s.mapRow.data();
}

// The map's PNG file, as facetdump writes it: its bytes at the pointer returned,
// velmirakPngSize() of them.
EMSCRIPTEN_KEEPALIVE const char* velmirakMapPng()
{
    State& s = state();
    s.png = picture::encodePng(s.mapShading, s.mapTiles, [&](picture::Band& band) { fillMap(s, band); });
    return s.png.data();
}
EMSCRIPTEN_KEEPALIVE double velmirakPngSize() { return static_cast<double>(state().png.size()); }

// The dump's lines of the land tile at (x, y) for the map's status line: Z, UOGraphic and
// KRGraphic, as the dump words them; empty when there is none.
EMSCRIPTEN_KEEPALIVE const char* velmirakTileAt(double x, double y)
{
    State& s = state();
    s.answer.clear();
    const double line = velmirakBlockLine(x, y);
    if (line < 0)
        return "";
    const auto n = static_cast<std::uint64_t>(line);
    s.dump.scan(n, n + 5, [&](std::uint64_t, const facet::DumpLine& l) {
        s.answer += s.dump.text(l);
        s.answer += '\n';
        return false;
    });
    return s.answer.c_str();
}

}  // extern "C"
