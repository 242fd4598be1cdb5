/*
 * Combines the pairs read from several files in two ways: mergedList folds them into one sorted
 * list, while findConflicts gathers the 2D IDs whose UOKR IDs disagree and formatConflicts turns
 * those rows into CSV. The order of the files decides which pair counts as met first. A row refers
 * to its file by index, so formatConflicts needs the same files, in the same order, that
 * findConflicts was given.
 */
#include "merge.h"

#include <algorithm>
#include <unordered_map>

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
    // Every distinct pair over all files, in the order it was first met.
    std::vector<ConflictRow> all;
    std::unordered_map<std::uint32_t, std::size_t> index;
    // One counter for each possible 16-bit 2D ID. It grows only when a pair is new, so it counts
    // distinct UOKR IDs, not occurrences.
    std::vector<std::uint32_t> uokrCount(65536, 0);
    for (std::size_t f = 0; f < files.size(); ++f) {
        for (const PairStat& p : files[f].pairs) {
            // Both IDs fit 16 bits, so different pairs never share a key: 2D ID 2 with UOKR ID 5
            // gives 0x00020005.
            const std::uint32_t key = (std::uint32_t{p.twoD} << 16) | p.uokr;
            // A pair already met keeps its stored index, so it->second names its row either way.
            const auto [it, added] = index.try_emplace(key, all.size());
            if (added) {
                all.push_back({p.twoD, p.uokr, 0, f, p.firstOffset});
                ++uokrCount[p.twoD];
            }
            all[it->second].landTiles += p.landTiles;
        }
    }
    std::vector<ConflictRow> rows;
    for (const ConflictRow& row : all)
        if (uokrCount[row.twoD] > 1)
            rows.push_back(row);
    // Stable, so rows equal in both keys stay in first-met order.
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
    std::string quoted = "\"";
    for (const char c : text) {
        // An inner quote is doubled: a"b becomes "a""b".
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
