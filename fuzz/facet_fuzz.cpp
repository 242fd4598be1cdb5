// Fuzz target: runs the whole core over an in-memory facet file.
//
// Each input is read three times: as one block and in tiny blocks so that records
// straddle block edges, both into a checking view, which must see the same lines, pairs,
// totals and outcome; and once into the command line's view. The checking view checks
// the run's contract as it goes (records in file order, nothing after a record cut short,
// batch updates balanced, progress never going back, totals matching the records, also of
// a failed run), and the window's dump read through its index, which must give back every
// line, checks every line's text against a plain reference formatter and against what the
// command line writes, and the sorted list and its IDs.txt bytes for unique rows, order
// and layout. The input repeated to a few kilobytes is read in ranges as the command line
// splits a large file, which must give the text and totals of one run.
#include "cli/collect_view.h"
#include "cli/merge.h"
#include "cli/ordered_output.h"
#include "dump/file_dump.h"
#include "facet/byte_stream.h"
#include "fileio/io_error.h"
#include "facet/run.h"
#include "idpairs/ids_file.h"
#include "idpairs/pair_list.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <optional>
#include <random>
#include <utility>
#include <set>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

namespace {

void check(bool ok, const char* what)
{
    if (!ok) {
        std::fprintf(stderr, "invariant broken: %s\n", what);
        std::abort();
    }
}

// The dump texts written the slow, obvious way.
std::string referenceText(const facet::DumpLine& l)
{
    using F = facet::LineForm;
    const std::string a = std::to_string(l.a);
    switch (l.form) {
    case F::Empty: return "";
    case F::Separator: return "---------------------";
    case F::Facet: return "Facet = " + a;
    case F::FirstType: return "First type = " + a;
    case F::SecondType: return "Second type = " + a;
    case F::HeaderBlock: return "Block = " + a;
    case F::BlockPosition: return "Block X = " + a + ", Y = " + std::to_string(l.b);
    case F::LandTile: return "LandTile";
    case F::Z: return "Z = " + a;
    case F::KRGraphic: return "KRGraphic = " + a;
    case F::UOGraphic: return "UOGraphic = " + a;
    case F::StaticTile: return "StaticTile";
    case F::Type2: return "Type2 = " + a;
    case F::Graphics: return "Graphics = " + a;
    case F::Color: return "Color = " + a;
    case F::Delimiter: return "Delimiter";
    case F::Type1: return "Type1 = " + a;
    case F::RelativeDirection: return "Relative direction = " + a;
    case F::Heading: break;  // a member heading, which no record makes
    }
    return "?";
}

class CheckingView final {
public:
    // pairs may be null: the pairs are then only recorded, not listed.
    explicit CheckingView(idpairs::PairList* pairs) : list(pairs) {}

    void runStarted(std::string_view fileName, std::uint64_t fileSize)
    {
        check(!started_ && lines.empty(), "started once, before any record");
        started_ = true;
        progressMax_ = fileSize;
        captions[0] = std::string(fileName);
        if (list)
            list->clear();
    }
    void record(const facet::HeaderRecord& r)
    {
        check(lines.empty() && !dumpBegun_, "the header first, before the batch");
        take(r, !r.complete);
    }
    void record(const facet::LandTileRecord& r)
    {
        check(dumpBegun_ && listBegun_ && !sorted, "land tiles inside the batch, before the sort");
        check(r.offset >= facet::FacetHeader::size && r.offset + (r.complete ? facet::LandTile::size : 0) <= progressMax_ + 1,
              "a land tile's body starts inside the file");
        check(r.block.y >= 0 && r.block.y < 64 && r.block.x * 64 + r.block.y == static_cast<std::int64_t>(landTiles.size()),
              "land tiles numbered in order");
        take(r, !r.complete);
        landTiles.push_back(r);
        if (!r.complete)
            return;
        offered.emplace_back(r.tile.krGraphic, r.tile.uoGraphic);
        if (list) {
            const bool known = list->find(std::to_string(r.tile.uoGraphic)) != idpairs::PairList::npos;
            check(list->add(r.tile.uoGraphic, r.tile.krGraphic) == !known, "a row is added exactly for a new 2D ID");
        }
    }
    template <class Entry, std::size_t Stride>
    void record(const facet::GroupRecord<Entry, Stride>& r)
    {
        check(dumpBegun_ && !dumpEnded_, "groups inside the batch");
        check(r.count > 0 && r.entries.size() <= r.count, "a group holds at most its count of entries");
        check(r.entries.empty() || r.entryOffset(r.entries.size() - 1) + Entry::size <= progressMax_,
              "a group's entries lie inside the file");
        take(r, !r.complete());
        if constexpr (std::is_same_v<Entry, facet::StaticEntry>)
            staticEntries += r.entries.size();
        else
            delimiterEntries += r.entries.size();
    }
    void beginBatch()
    {
        check(!dumpBegun_ && !listBegun_ && lines.size() == 5, "batches begun once, after the header");
        dumpBegun_ = listBegun_ = true;
    }
    void totalsRead(const facet::RunTotals& t)
    {
        check(dumpBegun_ && !dumpEnded_ && !cut_, "the totals of a completed run, inside the batch");
        using facet::Caption;
        captions[1] = facet::totalCaption(Caption::Delimiters, t.delimiters);
        captions[2] = facet::totalCaption(Caption::LandTiles, t.landTiles);
        captions[3] = facet::totalCaption(Caption::StaticTiles, t.staticTiles);
    }
    void endDumpBatch()
    {
        check(dumpBegun_ && !dumpEnded_, "dump batch ended once, after it began");
        dumpEnded_ = true;
    }
    void endListBatch()
    {
        check(listBegun_ && !listEnded_, "list batch ended once, after it began");
        listEnded_ = true;
    }
    void sortList()
    {
        check(listBegun_ && !listEnded_ && !sorted, "sorted once, inside the batch");
        check(dumpEnded_, "sorted after the dump batch ended");
        sorted = true;
        if (list)
            list->sort();
    }
    // The position may pass the end by the one byte a delimiter group passes over after
    // its last entry; the run then fails at reading the next pair.
    void progress(std::uint64_t position)
    {
        check(position >= lastPosition_ && position <= progressMax_ + 1, "progress moves forward");
        lastPosition_ = position;
    }
    bool passedEnd() const noexcept { return lastPosition_ > progressMax_; }
    void yield() { ++yields; }

    // Both batches ended, whatever the outcome, when the batch had begun.
    bool balanced() const noexcept { return dumpBegun_ == dumpEnded_ && listBegun_ == listEnded_; }

    std::vector<facet::DumpLine> lines;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> offered;
    std::vector<facet::LandTileRecord> landTiles;
    std::uint64_t staticEntries = 0, delimiterEntries = 0;
    idpairs::PairList* list;
    std::string captions[4];
    int yields = 0;
    bool sorted = false;

private:
    // The record's lines, by the core's record function; a record cut short is the last.
    template <class Record>
    void take(const Record& r, bool cut)
    {
        check(started_ && !cut_, "records after the start, none after one cut short");
        const std::size_t before = lines.size();
        const std::uint32_t n = facet::recordLines(r, 0, [&](const facet::DumpLine& l) {
            lines.push_back(l);
            return false;
        });
        check(n == facet::lineCount(r) && lines.size() - before == n, "a record's lines are its line count");
        cut_ = cut;
    }

    bool started_ = false, cut_ = false;
    bool dumpBegun_ = false, dumpEnded_ = false, listBegun_ = false, listEnded_ = false;
    std::uint64_t progressMax_ = 0, lastPosition_ = 0;
};

struct Outcome {
    facet::RunTotals totals;
    bool completed = false;
    int errorCode = 0;
};

Outcome run(std::span<const std::uint8_t> data, std::size_t blockSize, CheckingView& view)
{
    facet::MemorySource source(data);
    facet::ByteStream in(source, blockSize);
    const facet::RunOutcome r = facet::readFacet(in, "fuzz.dat", view);
    Outcome o{r.totals, r.completed(), 0};
    try {
        r.throwIfFailed();
    } catch (const fileio::IoError& e) {
        o.errorCode = e.code();
    }
    check(view.balanced(), "batches balanced");
    return o;
}

// The totals, of a completed or a failed run, count what the records show.
void checkTotals(const CheckingView& v, const Outcome& o)
{
    std::uint64_t delimiters = 0, land = 0, statics = 0, announcedDelimiters = 0, announcedStatics = 0;
    for (const facet::DumpLine& l : v.lines) {
        if (l.form == facet::LineForm::RelativeDirection)
            ++delimiters;
        else if (l.form == facet::LineForm::Color)
            ++statics;
        else if (l.form == facet::LineForm::UOGraphic)
            ++land;
        else if (l.form == facet::LineForm::Type1)
            announcedDelimiters += static_cast<std::uint64_t>(l.a);
        else if (l.form == facet::LineForm::Type2)
            announcedStatics += static_cast<std::uint64_t>(l.a);
    }
    const facet::RunTotals& t = o.totals;
    check(t.delimiters == delimiters && t.landTiles == land && t.staticTiles == statics, "totals match the dump");
    check(land == v.offered.size(), "one pair per complete land tile");
    check(t.delimiters == v.delimiterEntries && t.staticTiles == v.staticEntries, "totals match the records' entries");
    if (o.completed) {
        check(announcedDelimiters == delimiters && announcedStatics == statics, "a completed run's groups are whole");
        check(v.captions[1] == "Delimiters : " + std::to_string(t.delimiters) &&
                  v.captions[2] == "Land Tiles : " + std::to_string(t.landTiles) &&
                  v.captions[3] == "Static Tiles : " + std::to_string(t.staticTiles),
              "total captions");
    }
}

// The window's dump, read through its index from the file's bytes, gives back every line
// the records made, whether the stretches are read in order or each on its own.
void checkDump(std::span<const std::uint8_t> data, const CheckingView& v)
{
    dump::FileDump dump;
    dump.openMemory(data);
    (void)dump::indexSource(dump, "fuzz.dat");
    check(dump.size() == v.lines.size(), "the dump holds every line");
    for (std::uint64_t i = v.lines.size(); i-- > 0;)
        check(dump.at(i) == v.lines[i], "the dump gives back each line");
    std::uint64_t next = 0;
    dump.scan(0, v.lines.size(), [&](std::uint64_t n, const facet::DumpLine& l) {
        check(n == next++ && l == v.lines[n], "a scan gives the lines in order");
        return false;
    });
    check(next == v.lines.size(), "a scan reaches the end");
}

void checkList(const idpairs::PairList& list, const CheckingView& v)
{
    std::map<std::string, std::string> firstSeen;
    for (const auto& [uokr, twoD] : v.offered)
        firstSeen.try_emplace(std::to_string(twoD), std::to_string(uokr));
    check(list.size() == firstSeen.size(), "one row per distinct 2D ID");
    for (const idpairs::IdPair& row : list.rows())
        check(firstSeen[row.twoDId] == row.uokrId, "each row keeps the first UOKR ID of its 2D ID");
    std::set<std::string> seen;
    for (std::size_t i = 0; i < list.size(); ++i) {
        check(seen.insert(list.row(i).twoDId).second, "list rows unique");
        if (i > 0)
            check(idpairs::compareCaptions(list.row(i - 1).twoDId, list.row(i).twoDId) < 0,
                  "sorted largest 2D ID first");
    }
    const std::string bytes = idpairs::formatIds(list);
    std::string expected = std::string(idpairs::idsHeading) + "\r\n";
    for (const idpairs::IdPair& row : list.rows())
        expected += row.twoDId + " / " + row.uokrId + "\r\n";
    check(bytes == expected, "IDs.txt bytes");
}

// A FILE* whose bytes end up in memory: a memory stream where the C library has one, a
// temporary file elsewhere (Windows).
class MemoryStream {
public:
    MemoryStream()
    {
#ifdef _WIN32
        std::random_device entropy;
        path_ = std::filesystem::temp_directory_path() / ("facet-fuzz-" + std::to_string(entropy()) + ".out");
        file_ = _wfopen(path_.c_str(), L"w+b");
#else
        file_ = open_memstream(&text_, &size_);
#endif
        check(file_ != nullptr, "memory stream");
    }
    MemoryStream(const MemoryStream&) = delete;
    MemoryStream& operator=(const MemoryStream&) = delete;
    ~MemoryStream()
    {
        if (file_)
            std::fclose(file_);
#ifdef _WIN32
        std::error_code ec;
        std::filesystem::remove(path_, ec);
#else
        std::free(text_);
#endif
    }

    std::FILE* file() const { return file_; }

    // Closes the stream and returns everything written to it.
    std::string take()
    {
        std::string bytes;
#ifdef _WIN32
        std::rewind(file_);
        char buf[4096];
        for (std::size_t got; (got = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            bytes.append(buf, got);
        std::fclose(file_);
#else
        std::fclose(file_);
        bytes.assign(text_, size_);
#endif
        file_ = nullptr;
        return bytes;
    }

private:
    std::FILE* file_ = nullptr;
#ifdef _WIN32
    std::filesystem::path path_;
#else
    char* text_ = nullptr;
    std::size_t size_ = 0;
#endif
};

// The command line's view over the same input: the same bytes of dump, the same outcome,
// each distinct pair once in the order it was first met with its land tiles counted, and
// the list merged from them the list the checking view sorted.
void checkCommandLine(std::span<const std::uint8_t> data, const Outcome& first, const CheckingView& whole,
                      const std::string& expected)
{
    MemoryStream memory;
    cli::FileOutcome outcome;
    {
        cli::OrderedOutput out(1, memory.file(), stderr);
        cli::CollectView view(&out, 0, {.dump = true, .everyPair = true}, nullptr);
        facet::MemorySource source(data);
        const facet::RunOutcome r = facet::readFacet(source, "fuzz.dat", view);
        outcome.completed = r.completed();
        try {
            r.throwIfFailed();
        } catch (const fileio::IoError& e) {
            check(e.code() == first.errorCode, "the command line fails as the checking view did");
        }
        view.flush();
        outcome.totals = r.totals;
        outcome.pairs = view.takePairs();
        out.finish(0, {});
        check(out.outOk(), "the command line's output written");
    }
    check(memory.take() == expected, "the command line writes the dump's text");
    check(outcome.completed == first.completed, "the command line completes as the checking view did");

    std::map<std::pair<std::uint16_t, std::uint16_t>, std::uint64_t> counts;
    std::vector<std::pair<std::uint16_t, std::uint16_t>> order;
    for (const auto& [uokr, twoD] : whole.offered)
        if (counts[{twoD, uokr}]++ == 0)
            order.emplace_back(twoD, uokr);
    check(outcome.pairs.size() == order.size(), "each distinct pair once");
    for (std::size_t i = 0; i < order.size() && i < outcome.pairs.size(); ++i) {
        const cli::PairStat& p = outcome.pairs[i];
        check(std::pair(p.twoD, p.uokr) == order[i], "pairs in the order first met");
        check(p.landTiles == counts[order[i]], "land tiles counted per pair");
    }
    check(outcome.totals.landTiles == whole.offered.size() && outcome.totals.staticTiles == whole.staticEntries &&
              outcome.totals.delimiters == whole.delimiterEntries,
          "the command line's totals, also of a failed run");
    if (first.completed) {
        std::vector<cli::FileOutcome> files(1);
        files[0] = std::move(outcome);
        check(cli::mergedList(files).rows() == whole.list->rows(), "the merged list is the run's sorted list");
    }
}

}  // namespace

// A view that keeps the dump's text of the records it is given.
struct TextView {
    std::string text;

    template <class Record>
    void record(const Record& r)
    {
        const std::size_t at = text.size();
        text.resize(at + facet::maxRecordText(r));
        text.resize(static_cast<std::size_t>(facet::formatRecord(r, text.data() + at) - text.data()));
    }
};

struct TextRun {
    std::string text;
    facet::RunTotals totals;
    bool completed = true;
};

// One file read in ranges, as the command line splits a large file: each range's bytes, from
// its checkpoint to past the next, taken alone (a copy of just those bytes, so that a walk
// or a read past them is caught), the walk over them giving the next checkpoint and the
// range read from them as lent to the stream; a range that fails ends the file.
TextRun readInRanges(std::span<const std::uint8_t> data, std::uint64_t every)
{
    TextRun result;
    TextView view;
    facet::MemorySource source(data);
    facet::ByteStream in(source, 64);
    facet::Checkpoint at;
    for (;;) {
        const auto end =
            static_cast<std::size_t>(std::min<std::uint64_t>(data.size(), at.offset + every + facet::walkTail));
        const std::vector<std::uint8_t> chunk(data.begin() + static_cast<std::ptrdiff_t>(at.offset),
                                              data.begin() + static_cast<std::ptrdiff_t>(end));
        const std::optional<facet::Checkpoint> next = facet::nextCheckpoint(chunk, at, every);
        check(!next || next->offset >= at.offset + every, "a checkpoint at least every bytes on");
        in.drop();
        in.lend(at.offset, chunk);
        const facet::RunOutcome r = facet::readFacetRange(in, at, next ? next->offset : ~std::uint64_t{0}, view);
        in.drop();
        result.totals += r.totals;
        if (!r.completed()) {
            result.completed = false;
            break;
        }
        if (!next)
            break;
        at = *next;
    }
    result.text = std::move(view.text);
    return result;
}

// The input repeated to a few times the longest record, so that the walk finds checkpoints,
// read in ranges of a few to a few hundred bytes must give what one run gives.
void checkRanges(std::span<const std::uint8_t> data)
{
    if (data.empty())
        return;
    std::vector<std::uint8_t> longer;
    while (longer.size() < 3 * facet::walkTail)
        longer.insert(longer.end(), data.begin(), data.end());
    TextView view;
    facet::MemorySource source(longer);
    const facet::RunOutcome whole = facet::readFacet(source, "fuzz.dat", view);
    // Ranges of 1 to 251 bytes: from a record a range to a few hundred records.
    const TextRun ranges = readInRanges(longer, 1 + (data.size() * 7) % 251);
    check(ranges.text == view.text, "ranges give the text of one run");
    check(ranges.completed == whole.completed(), "ranges complete as one run does");
    check(ranges.totals == whole.totals, "ranges count what one run counts");
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> bytes(data, size);

    // The list is kept from one input to the next, as the window keeps its list: every
    // run must clear what the last one left.
    static idpairs::PairList wholeList;
    CheckingView whole(&wholeList);
    const Outcome first = run(bytes, size, whole);  // the whole input in one block

    std::string expected;
    for (const facet::DumpLine& l : whole.lines) {
        const std::string ref = referenceText(l);
        check(facet::formatLine(l) == ref, "formatLine matches the reference");
        expected += ref;
        expected += '\n';
    }
    checkCommandLine(bytes, first, whole, expected);
    checkRanges(bytes);

    // A memory source never refuses: the only failure is a short read.
    check(first.completed != (first.errorCode != 0), "either completed or an error");
    check(first.errorCode == 0 || first.errorCode == fileio::io_code::ReadBeyondEnd, "only code 100");
    check(first.completed == whole.sorted, "sorted exactly when the run completed");
    check(!(whole.passedEnd() && first.completed), "a run whose progress passed the end fails");
    if (size < facet::FacetHeader::size)
        check(whole.lines.size() == (size == 0 ? 0u : 1u) && first.errorCode == fileio::io_code::ReadBeyondEnd,
              "a short header fails after at most the facet line");
    checkTotals(whole, first);
    checkDump(bytes, whole);
    if (first.completed)
        checkList(*whole.list, whole);

    CheckingView small(nullptr);
    const Outcome second = run(bytes, 16 + size % 23, small);
    check(second.errorCode == first.errorCode, "same outcome for any block size");
    check(small.lines == whole.lines, "same lines for any block size");
    check(small.offered == whole.offered, "same pairs for any block size");
    check(second.totals == first.totals, "same totals for any block size");
    return 0;
}
