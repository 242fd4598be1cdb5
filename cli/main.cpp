// facetdump: the run of the window on the command line. The dump goes to standard
// output, errors to standard error; exit status 0 on success, 1 on a missing file or an
// I/O error, 2 on bad usage. Given several files or a folder, it reads every file in
// sorted path order (in parallel with --jobs), writes the merged pair list and the
// conflicts over all of them, and goes on past a file that fails.
#include "file_list.h"
#include "merge.h"
#include "multi_run.h"
#include "ordered_output.h"
#include "picture.h"
#include "stdout_view.h"

#include "fileio/io_error.h"
#include "fileio/safe_writer.h"
#include "facet/run.h"
#include "idpairs/ids_file.h"

#include <CLI/CLI.hpp>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace {

struct Options {
    bool summary = false;
    bool noDump = false;
    std::string idsPath;
    std::string conflictsPath;
    std::string heightmapPath;
    std::string tilemapPath;
    unsigned jobs = 1;
    std::vector<std::string> paths;

    bool pictures() const { return !heightmapPath.empty() || !tilemapPath.empty(); }
};

void printSummary(const cli::StdoutView& view, const facet::RunTotals& totals)
{
    std::fputs(facet::summaryLines(view.list().size(), totals.delimiters, totals.landTiles, totals.staticTiles).c_str(),
               stdout);
}

int finishStdout()
{
    if (std::fflush(stdout) != 0) {
        std::fprintf(stderr, "facetdump: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

// One file and nothing but the dump, the summary and the pair list.
int runSingle(const Options& opt, const std::string& file)
{
    std::optional<cli::OutputBuffer> out;
    if (!opt.noDump)
        out.emplace(stdout);
    cli::StdoutView view(out ? &*out : nullptr);
    facet::RunTotals totals;
    try {
        totals = facet::readFacetWith(file, view);
    } catch (const fileio::IoError& e) {
        if (out)
            out->flush();
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    if (out && !out->flush()) {
        std::fprintf(stderr, "facetdump: cannot write the dump to standard output\n");
        return 1;
    }
    if (opt.summary)
        printSummary(view, totals);
    if (!opt.idsPath.empty()) {
        try {
            idpairs::writeIdsFile(opt.idsPath, view.list());
        } catch (const fileio::IoError& e) {
            std::fprintf(stderr, "%s\n", e.what());
            return 1;
        }
    }
    return finishStdout();
}

// Writes one output file; reports a failure with the file's name. Returns false on failure.
bool writeOutput(cli::OrderedOutput& out, const std::string& path, const std::function<std::string()>& bytes)
{
    try {
        fileio::replaceFile(path, bytes());
        return true;
    } catch (const std::exception& e) {
        out.errorNow(path + ": " + e.what());
        return false;
    }
}

// Many files, or one file with conflicts or pictures. With headings (several files or a
// folder) every file's output stands under its name and a failing file does not stop the
// others; without, the output is exactly the single-file one.
int runFiles(const Options& opt, const std::vector<std::string>& files, const std::vector<std::string>& problems,
             bool headings)
{
    if (opt.pictures() && files.size() > 1) {
        std::fprintf(stderr, "facetdump: --heightmap and --tilemap draw one file; %zu files were given\n",
                     files.size());
        return 2;
    }
    cli::OrderedOutput out(files.size(), stdout, stderr);
    for (const std::string& p : problems)
        out.errorNow(p);
    bool failed = !problems.empty();
    if (files.empty())
        return 1;

    cli::ReadOptions ro;
    ro.dump = !opt.noDump;
    ro.summary = opt.summary;
    ro.headings = headings;
    ro.keepTiles = opt.pictures();
    ro.jobs = opt.jobs;
    ro.progress = headings && isatty(STDERR_FILENO);
    std::vector<cli::FileOutcome> outcomes = cli::readFiles(files, ro, out);

    std::vector<cli::FilePairs> pairs;
    pairs.reserve(outcomes.size());
    std::uint64_t landTiles = 0;
    std::uint64_t delimiters = 0;
    std::uint64_t statics = 0;
    for (cli::FileOutcome& o : outcomes) {
        failed = failed || !o.completed;
        landTiles += o.landTiles;
        delimiters += o.delimiterEntries;
        statics += o.staticEntries;
        pairs.push_back({o.name, std::move(o.pairs)});
    }
    if (!headings && failed)
        return 1;  // one file: nothing is written after a failed run

    const bool needList = !opt.idsPath.empty() || (opt.summary && headings);
    const idpairs::PairList merged = needList ? cli::mergedList(pairs) : idpairs::PairList{};
    if (opt.summary && headings)
        out.writeNow("==> total <==\n" + facet::summaryLines(merged.size(), delimiters, landTiles, statics));
    if (!out.outOk()) {
        out.errorNow("facetdump: cannot write the dump to standard output");
        return 1;
    }

    if (!opt.idsPath.empty()) {
        try {
            idpairs::writeIdsFile(opt.idsPath, merged);
        } catch (const fileio::IoError& e) {
            out.errorNow(headings ? opt.idsPath + ": " + e.what() : e.what());
            failed = true;
        }
    }
    if (!opt.conflictsPath.empty())
        failed |= !writeOutput(out, opt.conflictsPath,
                               [&] { return cli::formatConflicts(cli::findConflicts(pairs), pairs); });

    // Pictures only of a file read to its end.
    const cli::FileOutcome& only = outcomes.front();
    if (opt.pictures() && only.completed) {
        if (only.tiles.empty()) {
            out.errorNow("facetdump: " + only.name + " has no land tiles: no picture written");
            failed = true;
        } else {
            if (!opt.heightmapPath.empty())
                failed |= !writeOutput(out, opt.heightmapPath,
                                       [&] { return cli::encodePng(cli::heightMap(only.tiles)); });
            if (!opt.tilemapPath.empty())
                failed |= !writeOutput(out, opt.tilemapPath,
                                       [&] { return cli::encodePng(cli::tileMap(only.tiles)); });
        }
    }
    if (finishStdout() != 0)
        return 1;
    return failed ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Dumps unpacked UOKR facet data files and lists their 2D <-> UOKR tile ID pairs.", "facetdump"};
    app.set_version_flag("--version", std::string("facetdump ") + VELMIRAK_VERSION);
    Options opt;
    // An empty output name would silently write nothing: it is bad usage.
    const auto named = [](const std::string& name) {
        return name.empty() ? std::string("a name is needed") : std::string();
    };
    opt.jobs = std::max(1u, std::thread::hardware_concurrency());
    app.add_flag("--summary", opt.summary, "After a completed run, print the pair count and the three totals; over several "
                                          "files each file's and then the totals");
    app.add_option("--ids", opt.idsPath, "Write the sorted pairs to PATH (IDs.txt format); over several files "
                                         "the first UOKR ID met in reading order wins")
        ->type_name("PATH")
        ->check(named);
    app.add_flag("--no-dump", opt.noDump, "Do not print the dump");
    app.add_option("--conflicts", opt.conflictsPath,
                   "Write every 2D ID met with more than one UOKR ID to PATH as CSV")
        ->type_name("PATH")
        ->check(named);
    app.add_option("--heightmap", opt.heightmapPath, "Draw the land tiles' Z of one file to PNG")
        ->type_name("PNG")
        ->check(named);
    app.add_option("--tilemap", opt.tilemapPath, "Draw the land tiles' 2D IDs of one file to PNG, one colour each")
        ->type_name("PNG")
        ->check(named);
    app.add_option("--jobs", opt.jobs, "Files read in parallel, 1 to 1024 (default: the number of cores)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description(""));
    app.add_option("PATH", opt.paths,
                   "Unpacked facet data files (for example facet0_0_1.dat) or folders, whose *.dat files below "
                   "them are read")
        ->required();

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

    const bool oneFile = opt.paths.size() == 1 && !cli::isFolder(opt.paths.front());
    if (oneFile) {
        const std::string& file = opt.paths.front();
        if (!facet::fileExists(file)) {
            std::fprintf(stderr, "%s\n", facet::missingFileMessage(file).c_str());
            return 1;
        }
        if (opt.conflictsPath.empty() && !opt.pictures())
            return runSingle(opt, file);
        return runFiles(opt, {file}, {}, false);
    }
    const cli::FileList list = cli::collectFiles(opt.paths);
    return runFiles(opt, list.files, list.problems, true);
}
