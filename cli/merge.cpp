/*
 * Joins the pairs of all files into one sorted list, and into CSV rows for the 2D IDs that occur
 * with several UOKR IDs. Files are taken in vector order, which decides what counts as met first.
 * Rows hold a file's index, so formatConflicts needs the same vector that findConflicts was given.
 */
#include "merge.h"

#include "idpairs/pair_count.h"

#include <algorithm>

namespace cli {

idpairs::PairList mergedList(const std::vector<FileOutcome>& files)
{
    idpairs::PairList list;
    for (const FileOutcome& file : files)
        for (const PairStat& p : file.pairs)
            list.add(p.twoD, p.uokr);
    list.sort();
    return list;
}

std::vector<ConflictRow> findConflicts(const std::vector<FileOutcome>& files)
{
    // Every distinct pair over all files, in the order it was first met, with its file.
    idpairs::PairCounts all(true);
    for (std::size_t f = 0; f < files.size(); ++f)
        all.add(files[f].pairs, static_cast<std::uint32_t>(f));
    // Pairs are distinct here, so this counts UOKR IDs, not tiles: (5,10), (5,11), (7,20) give 2
    // for 5 and 1 for 7, and only 5 gets rows.
    std::vector<std::uint32_t> uokrCount(65536, 0);
    for (const PairStat& p : all.pairs())
        ++uokrCount[p.twoD];
    std::vector<ConflictRow> rows;
    for (const PairStat& p : all.pairs())
        if (uokrCount[p.twoD] > 1)
            rows.push_back({p.twoD, p.uokr, p.landTiles, p.source, p.firstOffset});
    // Highest 2D ID first, then most land tiles; the stable sort leaves ties in the order first
    // met.
    std::stable_sort(rows.begin(), rows.end(), [](const ConflictRow& a, const ConflictRow& b) {
        if (a.twoD != b.twoD)
            return a.twoD > b.twoD;
        return a.landTiles > b.landTiles;
    });
    return rows;
}

std::string csvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    // Inner quotes are doubled: a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string formatConflicts(const std::vector<ConflictRow>& rows, const std::vector<FileOutcome>& files)
{
    std::string out(conflictsHeader);
    out += '\n';
    for (const ConflictRow& r : rows) {
        out += std::to_string(r.twoD);
        out += ',';
        out += std::to_string(r.uokr);
        out += ',';
        out += std::to_string(r.landTiles);
        out += ',';
        out += csvField(files[r.firstFile].name);
        out += ',';
        out += std::to_string(r.firstOffset);
        out += '\n';
    }
    return out;
}

}  // namespace cli
