// facetdump: the run of the window on the command line. The dump goes to standard
// output, errors to standard error; exit status 0 on success, 1 on a missing file or an
// I/O error, 2 on bad usage. Given several files or a folder, it reads every file in
// sorted path order (in parallel with --jobs), writes the merged pair list and the
// conflicts over all of them, and goes on past a file that fails.
#include "file_list.h"
#include "input_output.h"
#include "merge.h"
#include "multi_run.h"
#include "ordered_output.h"
#include "package_commands.h"
#include "usage_error.h"

#include "fileio/io_error.h"
#include "fileio/output_checks.h"
#include "fileio/platform.h"
#include "fileio/safe_writer.h"
#include "fileio/stream_input.h"
#include "facet/resolve.h"
#include "facet/run.h"
#include "idpairs/ids_file.h"
#include "idpairs/pair_list.h"
#include "picture/picture.h"
#include "velmirak/version.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <new>
#include <optional>
#include <string>
#include <thread>
#include <utility>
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
    bool list = false;
    std::string extractFolder;
    std::vector<std::string> paths;

    bool pictures() const { return !heightmapPath.empty() || !tilemapPath.empty(); }
};

int finishStdout()
{
    // ferror too: an earlier flush may have met the failure already.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        std::fprintf(stderr, "facetdump: cannot write to standard output\n");
        return 1;
    }
    return 0;
}

// Writes one output file; reports a failure with the file's name. Returns false on failure.
bool writeOutput(cli::OrderedOutput& out, const std::string& path, const std::function<std::string()>& bytes)
{
    try {
        fileio::replaceFile(path, bytes());
        return true;
    } catch (const std::exception& e) {
        out.errorNow(cli::writeFailure(path, e));
        return false;
    }
}

facet::RunTotals sumTotals(const std::vector<cli::FileOutcome>& outcomes)
{
    facet::RunTotals sum;
    for (const cli::FileOutcome& o : outcomes)
        sum += o.totals;
    return sum;
}

// Hands every complete land tile of a run to a picture's band.
struct BandFill {
    static constexpr bool coarseProgress = true;
    picture::Band& band;
    void record(const facet::HeaderRecord&) noexcept {}
    void record(const facet::LandTileRecord& r) noexcept
    {
        if (r.complete)
            band.put(static_cast<std::uint64_t>(r.block.x), static_cast<std::uint64_t>(r.block.y), r.tile.z,
                     r.tile.uoGraphic);
    }
};

// Whether a file cannot be read a second time for its pictures: standard input, a pipe, a
// device. Its run keeps the land tiles instead.
bool readOnce(const std::string& name)
{
    return name == facet::standardInputName || fileio::isStream(name);
}

// One picture of the file, drawn in as many passes over it as its pixels need: one, unless
// it is very large. A file read once gave its tiles in the run.
bool writePicture(cli::OrderedOutput& out, const std::string& path, picture::Shading shading,
                  const cli::FileOutcome& file)
{
    std::string readError;
    const auto fill = [&](picture::Band& band) {
        if (readOnce(file.name)) {
            for (const picture::TilePixel& t : file.tiles)
                band.put(t.x, t.y, t.z, t.twoD);
            return;
        }
        BandFill view{band};
        try {
            cli::readInput(file.name, view).throwIfFailed();
        } catch (const std::exception& e) {
            readError = cli::readFailure(file.name, e);
            throw;
        }
    };
    try {
        picture::writePng(path, shading, file.totals.landTiles, fill);
        return true;
    } catch (const std::bad_alloc&) {
        out.errorNow("facetdump: not enough memory to draw " + path + ": no picture written");
    } catch (const std::exception& e) {
        out.errorNow(!readError.empty() ? readError : cli::writeFailure(path, e));
    }
    return false;
}

// The pictures of the one file, when it was read to its end. Returns false on failure.
bool writePictures(const Options& opt, cli::OrderedOutput& out, const cli::FileOutcome& file)
{
    if (!file.completed)
        return true;
    if (file.totals.landTiles == 0) {
        out.errorNow("facetdump: " + file.name + " has no land tiles: no picture written");
        return false;
    }
    bool ok = true;
    if (!opt.heightmapPath.empty())
        ok &= writePicture(out, opt.heightmapPath, picture::Shading::Height, file);
    if (!opt.tilemapPath.empty())
        ok &= writePicture(out, opt.tilemapPath, picture::Shading::Tiles, file);
    return ok;
}

cli::ReadOptions readOptions(const Options& opt, bool many)
{
    cli::ReadOptions ro;
    ro.dump = !opt.noDump;
    ro.summary = opt.summary;
    ro.headings = many;
    ro.everyPair = !opt.conflictsPath.empty();
    ro.jobs = opt.jobs;
    ro.progress = many && fileio::isTerminal(2);
    return ro;
}

// The files' outputs. Given one file, the output is its dump and summary, and nothing is
// written after a failed run; given several files or a folder (many), every file's output
// stands under its name, a failing file does not stop the others, and the totals follow.
int runFiles(const Options& opt, const cli::FileList& list, bool many)
{
    const std::vector<std::string>& files = list.files;
    if (opt.pictures() && files.size() > 1)
        return cli::reportUsageError("facetdump", "--heightmap and --tilemap draw one file; " +
                                                      std::to_string(files.size()) + " files were given");
    // The dump comes in blocks of 256 KB: unbuffered, each goes out in one write, not in a
    // write of the stream's 4 KB buffer and one of the rest.
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    cli::OrderedOutput out(files.size(), stdout, stderr);
    for (const std::string& p : list.problems)
        out.errorNow(p);
    if (files.empty())
        return 1;

    cli::ReadOptions ro = readOptions(opt, many);
    // The pictures read the file again after the run, unless it can be read only once.
    ro.keepTiles = opt.pictures() && readOnce(files.front());
    const std::vector<cli::FileOutcome> outcomes = cli::readFiles(list, ro, out);
    // Memory ran out: the run ended there, said so, and writes nothing more.
    if (std::any_of(outcomes.begin(), outcomes.end(), [](const cli::FileOutcome& o) { return o.outOfMemory; })) {
        std::fflush(stdout);
        return 1;
    }
    bool failed = !list.problems.empty() ||
                  std::any_of(outcomes.begin(), outcomes.end(), [](const cli::FileOutcome& o) { return !o.completed; });
    if (!many && failed)
        return 1;

    const bool needList = !opt.idsPath.empty() || (opt.summary && many);
    const idpairs::PairList merged = needList ? cli::mergedList(outcomes) : idpairs::PairList{};
    if (opt.summary && many) {
        const facet::RunTotals t = sumTotals(outcomes);
        out.writeNow(facet::headingLine("total") + "\n" +
                     facet::summaryLines(merged.size(), t.delimiters, t.landTiles, t.staticTiles));
    }
    if (!out.outOk()) {
        out.errorNow("facetdump: cannot write the dump to standard output");
        return 1;
    }

    // What is printed goes out first: an output may be standard output itself.
    std::fflush(stdout);
    if (!opt.idsPath.empty())
        failed |= !writeOutput(out, opt.idsPath, [&] { return idpairs::formatIds(merged); });
    if (!opt.conflictsPath.empty())
        failed |= !writeOutput(out, opt.conflictsPath,
                               [&] { return cli::formatConflicts(cli::findConflicts(outcomes), outcomes); });
    if (opt.pictures())
        failed |= !writePictures(opt, out, outcomes.front());
    if (finishStdout() != 0)
        return 1;
    return failed ? 1 : 0;
}

// Reads the command line into opt. Returns the exit status when the program ends here
// (help, version, bad usage), nothing when it goes on.
std::optional<int> parseCommandLine(int argc, char** argv, Options& opt)
{
    CLI::App app{"Dumps UOKR facet data files, unpacked or straight out of their package, and lists their "
                 "2D <-> UOKR tile ID pairs.",
                 "facetdump"};
    // A path such as /data/facet0_0_1.dat is a path on every platform, never an option.
    app.allow_windows_style_options(false);
    app.set_version_flag("--version", std::string("facetdump ") + VELMIRAK_VERSION);
    // An empty output name would silently write nothing: it is bad usage.
    const auto named = [](const std::string& name) {
        return name.empty() ? std::string("a name is needed") : std::string();
    };
    opt.jobs = std::max(1u, std::thread::hardware_concurrency());
    std::vector<CLI::Option*> runOptions;  // those of a run, which --list and --extract do not use
    runOptions.push_back(app.add_flag("--summary", opt.summary, "After a completed run, print the pair count and the three totals; over several "
                                          "files each file's and then the totals"));
    runOptions.push_back(app.add_option("--ids", opt.idsPath, "Write the sorted pairs to PATH (IDs.txt format); over several files "
                                         "the first UOKR ID met in reading order wins")
        ->type_name("PATH")
        ->check(named));
    runOptions.push_back(app.add_flag("--no-dump", opt.noDump, "Do not print the dump"));
    runOptions.push_back(app.add_option("--conflicts", opt.conflictsPath,
                   "Write every 2D ID met with more than one UOKR ID to PATH as CSV")
        ->type_name("PATH")
        ->check(named));
    runOptions.push_back(app.add_option("--heightmap", opt.heightmapPath, "Draw the land tiles' Z of one file to PNG")
        ->type_name("PNG")
        ->check(named));
    runOptions.push_back(app.add_option("--tilemap", opt.tilemapPath, "Draw the land tiles' 2D IDs of one file to PNG, one colour each")
        ->type_name("PNG")
        ->check(named));
    runOptions.push_back(app.add_option("--jobs", opt.jobs,
                   "Files read in parallel, 1 to 1024 (default: the number of cores); a single large file is "
                   "split over N threads (at most 4)")
        ->type_name("N")
        ->check(CLI::Range(1u, 1024u).description("")));
    const auto listFlag = app.add_flag("--list", opt.list,
                                   "List the members of the packages PATH: name, table, index, hash, stored size, "
                                   "size, method");
    const auto extractOption = app.add_option("--extract", opt.extractFolder,
                   "Write members of the package, the first PATH, into DIR: those named by the further PATHs, or all")
        ->type_name("DIR")
        ->check(named)
        ->excludes(listFlag);
    app.add_option("PATH", opt.paths,
                   "Unpacked facet data files (for example facet0_0_1.dat), folders, whose *.dat files below "
                   "them are read, packages (FacetX.uop), whose members are read, or members of a package "
                   "(facet0.uop/facet0_0_1.dat)")
        ->required();

    try {
        const std::vector<std::string> args = fileio::utf8Arguments(argc, argv);
        std::vector<const char*> argvUtf8;
        for (const std::string& a : args)
            argvUtf8.push_back(a.c_str());
        app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::CallForVersion& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return cli::reportUsageError("facetdump", cli::usageProblem(app, e));
    }
    // An option the command does not use would be dropped without a word: it is bad usage.
    const std::pair<const CLI::Option*, const char*> commands[] = {
        {listFlag, "only lists the packages' members"}, {extractOption, "only writes out members"}};
    for (const auto& [command, does] : commands) {
        if (command->count() == 0)
            continue;
        for (const CLI::Option* o : runOptions) {
            if (o->count() > 0)
                return cli::reportUsageError("facetdump", o->get_name() + " does not go with " +
                                                              command->get_name() + ", which " + does);
        }
    }
    return std::nullopt;
}

// Refuses outputs that would destroy an input or each other, before anything is read.
// Returns 2 then, 0 when the run may go on.
int checkOutputs(const Options& opt, const std::vector<std::string>& inputs)
{
    const std::optional<std::string> problem = fileio::outputProblem(
        {{"--ids", opt.idsPath}, {"--conflicts", opt.conflictsPath}, {"--heightmap", opt.heightmapPath},
         {"--tilemap", opt.tilemapPath}},
        inputs);
    if (!problem)
        return 0;
    std::fprintf(stderr, "facetdump: %s\n", problem->c_str());
    return 2;
}

int run(int argc, char** argv)
{
    Options opt;
    if (const std::optional<int> status = parseCommandLine(argc, argv, opt))
        return *status;
    if (opt.list)
        return cli::listPackages(opt.paths);
    if (!opt.extractFolder.empty())
        return cli::extractMembers(opt.extractFolder, opt.paths.front(),
                                   std::vector<std::string>(opt.paths.begin() + 1, opt.paths.end()));
    std::vector<facet::Input> inputs = cli::resolvePaths(opt.paths);
    // A package reads like a folder of its members.
    const facet::InputKind first = inputs.front().kind;
    const bool many =
        opt.paths.size() > 1 || first == facet::InputKind::Folder || first == facet::InputKind::Package ||
        first == facet::InputKind::AllMembers;
    const cli::FileList list = cli::collectFiles(std::move(inputs));
    // A member's file is its package: no output may replace that either.
    if (const int status = checkOutputs(opt, list.sources))
        return status;
    return runFiles(opt, list, many);
}

}  // namespace

// The one place an exception that nothing else handled ends the program: with a message,
// never through std::terminate.
int main(int argc, char** argv)
{
    fileio::limitAllocatorPools();
    fileio::binaryStandardStreams();
    try {
        return run(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fflush(stdout);
        std::fputs("facetdump: out of memory: the run could not go on\n", stderr);
        return 1;
    } catch (const std::exception& e) {
        std::fflush(stdout);
        std::fprintf(stderr, "facetdump: %s\n", cli::failureText(e).c_str());
        return 1;
    }
}
