// facetdump: the run of the window on the command line. The dump goes to standard
// output, errors to standard error; exit status 0 on success, 1 on a missing file or an
// I/O error, 2 on bad usage.
#include "stdout_view.h"

#include "facet/io_error.h"
#include "facet/run.h"
#include "idpairs/ids_file.h"

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <string>

namespace {

void printSummary(const cli::StdoutView& view)
{
    std::printf("2D <-> UOKR IDs : %zu\n", view.list().size());
    std::printf("%s\n", view.caption(facet::Caption::Delimiters).c_str());
    std::printf("%s\n", view.caption(facet::Caption::LandTiles).c_str());
    std::printf("%s\n", view.caption(facet::Caption::StaticTiles).c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Dumps an unpacked UOKR facet data file and lists its 2D <-> UOKR tile ID pairs.",
                 "facetdump"};
    app.set_version_flag("--version", std::string("facetdump ") + VELMIRAK_VERSION);
    bool summary = false;
    bool noDump = false;
    std::string idsPath;
    std::string file;
    app.add_flag("--summary", summary, "After a completed run, print the pair count and the three totals");
    app.add_option("--ids", idsPath, "After a completed run, write the sorted pairs to PATH (IDs.txt format)")
        ->type_name("PATH");
    app.add_flag("--no-dump", noDump, "Do not print the dump");
    app.add_option("FILE", file, "The unpacked facet data file (for example facet0_0_1.dat)")->required();

    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        std::cerr << "facetdump: " << e.what() << "\n\n" << app.help();
        return 2;
    }

    if (!facet::fileExists(file)) {
        std::fprintf(stderr, "%s\n", facet::missingFileMessage(file).c_str());
        return 1;
    }

    std::optional<cli::OutputBuffer> out;
    if (!noDump)
        out.emplace(stdout);
    cli::StdoutView view(out ? &*out : nullptr);
    try {
        facet::readFacetWith(file, view);
    } catch (const facet::IoError& e) {
        if (out)
            out->flush();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (out && !out->flush()) {
        std::fprintf(stderr, "facetdump: cannot write the dump to standard output\n");
        return 1;
    }
    if (summary)
        printSummary(view);
    if (!idsPath.empty()) {
        try {
            idpairs::writeIdsFile(idsPath, view.list());
        } catch (const facet::IoError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "facetdump: cannot write to standard output\n");
        return 1;
    }
    return 0;
}
