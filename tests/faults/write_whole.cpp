// Replaces FILE with SIZE bytes through the writer every output uses, so that a test can end
// this program while it writes.
//
//   write_whole FILE SIZE
#include "fileio/safe_writer.h"

#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    fileio::replaceFile(argv[1], std::string(std::stoull(argv[2]), 'x'));
    return 0;
}
