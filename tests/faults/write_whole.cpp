// Replaces FILE with SIZE bytes through the writer every output uses, so that a test can end
// this program while it writes.
//
//   write_whole FILE SIZE
#include "fileio/platform.h"
#include "fileio/safe_writer.h"

#include <string>
#include <vector>

int main(int argc, char** argv)
{
    const std::vector<std::string> args = fileio::utf8Arguments(argc, argv);
    if (args.size() != 3)
        return 2;
    fileio::replaceFile(args[1], std::string(std::stoull(args[2]), 'x'));
    return 0;
}
