/*
 * Builds the ID list as text, the heading first and then one CR LF line per row in list order, and
 * replaces the file with it.
 */
#include "idpairs/ids_file.h"

#include "fileio/safe_writer.h"

namespace idpairs {

std::string formatIds(const PairList& list)
{
    std::string out;
    out.reserve(idsHeading.size() + 2 + list.size() * 16);
    out += idsHeading;
    out += "\r\n";
    for (const IdPair& row : list.rows()) {
        out += row.twoDId;
        out += " / ";
        out += row.uokrId;
        out += "\r\n";
    }
    return out;
}

void writeIdsFile(const std::string& path, const PairList& list)
{
    fileio::replaceFile(path, formatIds(list));
}

}  // namespace idpairs
