// Whole-dump search for bench/compare's figure: indexes FILE's dump (as the window's run
// does, without the window), then searches every line, read from the file, for queries that are
// in no line, so that each search reads the whole dump. Prints the median of RUNS searches
// (default 5) for each query, plain text and `Name = number` forms.
//
//   find_run FILE [RUNS]
#include "dump/find.h"
#include "dump/file_dump.h"

#include "facet/run.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: find_run FILE [RUNS]\n");
        return 2;
    }
    const int runs = argc == 3 ? std::max(1, std::atoi(argv[2])) : 5;
    dump::FileDump dump;
    try {
        dump.openFile(argv[1]);
        dump::indexSource(dump, argv[1]).throwIfFailed();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "find_run: %s\n", e.what());
        return 1;
    }
    struct Case {
        const char* what;
        dump::FindQuery query;
    } cases[] = {
        {"text, contains", {"no such text", false, false}},
        {"text, contains, digits", {"UOGraphic = 123456", false, false}},
        {"text, whole line", {"Graphic = 9494", true, true}},
        {"value, whole line (UOGraphic = N)", {"UOGraphic = 65536", false, true}},
        {"value, whole line (Block X = a, Y = b)", {"Block X = 99999999, Y = 0", false, true}},
    };
    std::printf("%llu lines\n", static_cast<unsigned long long>(dump.size()));
    for (const Case& c : cases) {
        std::vector<double> secs;
        bool byValue = false;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            dump::LineMatcher matcher(c.query);
            const auto found = dump::findInRange(dump, matcher, 0, dump.size(), false);
            secs.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            byValue = matcher.byValue();
            if (found) {
                std::fprintf(stderr, "find_run: \"%s\" was found\n", c.query.text.c_str());
                return 1;
            }
        }
        std::sort(secs.begin(), secs.end());
        std::printf("%-40s \"%s\"%s: median %.3f s of %d\n", c.what, c.query.text.c_str(),
                    byValue ? " (from the values)" : "", secs[secs.size() / 2], runs);
    }
    return 0;
}
