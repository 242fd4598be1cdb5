// The IDs.txt export as the tests drive it: the I/O error's code it ends with, 0 when it
// completes.
#pragma once

#include "fileio/io_error.h"
#include "idpairs/ids_file.h"
#include "idpairs/pair_list.h"

#include <filesystem>

namespace test_support {

inline int exportCode(const std::filesystem::path& path, const idpairs::PairList& list)
{
    try {
        idpairs::writeIdsFile(path.string(), list);
    } catch (const fileio::IoError& e) {
        return e.code();
    }
    return 0;
}

}  // namespace test_support
