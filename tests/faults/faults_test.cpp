// Faults through the real file system, each checked for what it must not lose:
// - a file removed between the existence test and the open: "File not found.";
// - a file that may not be read: "File access denied.";
// - an export into a folder that may not be written: "File access denied.", the earlier
//   IDs.txt intact;
// - a full disk during the export (a small tmpfs in a mount namespace of a child
//   process): "I/O error 112.", the earlier IDs.txt intact, no temporary file left;
// - after every run, completed or failed, the input file's bytes and modification time
//   as they were;
// - inputs that cannot seek (named pipes, standard input) run as files, and a named pipe
//   with no writer reads as empty rather than waiting.
// Tests that need another user run in a child process that drops root for nobody, since
// root may read and write anything.
#include "fileio/io_error.h"
#include "fileio/safe_writer.h"
#include "facet/run.h"
#include "idpairs/ids_file.h"
#include "idpairs/pair_list.h"

#include "fs_fixture.h"
#include "support/ids_export.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace fs_fixture;
using test_support::exportCode;

namespace {

// A small valid facet file: header, three land tiles, a static group of 2, a delimiter
// group of 1, the final pair.
std::string facetFile()
{
    std::string b = {0, 5, 0};
    const auto tile = [&b](std::uint16_t kr, std::uint16_t uo) {
        b += {0, static_cast<char>(kr & 0xFF), static_cast<char>(kr >> 8), static_cast<char>(uo >> 8),
              static_cast<char>(uo & 0xFF), 0};
    };
    tile(3, 168);
    b += {0, 0};
    tile(4, 169);
    b += {0, 0};
    tile(5, 168);
    b += {0, 2, 1, 0, 0, 0, 9, 0, 0, 0, 0, 2, 0, 0, 0, 8, 0, 0};
    b += {1, 7, 3, 4, 0, 0};
    b += {0, 0};
    return b;
}

// What a file is to a user: its bytes and its modification time.
struct Snapshot {
    std::string bytes;
    std::int64_t mtimeNs = 0;

    static Snapshot of(const fs::path& path)
    {
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0)
            return {};
        return {readFile(path), std::int64_t{st.st_mtim.tv_sec} * 1'000'000'000 + st.st_mtim.tv_nsec};
    }
    friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// Counts every call a run makes on its view; a run that cannot open its file makes none.
class CountingView final {
public:
    void runStarted(std::string_view, std::uint64_t) { ++calls; }
    template <class Record>
    void record(const Record&)
    {
        ++calls;
    }
    void yield() { ++calls; }
    void progress(std::uint64_t) { ++calls; }
    int calls = 0;
};

// The code a run of the named file ends with (0 when it completes), and its view's calls.
int runCode(const std::string& name, int* calls = nullptr)
{
    CountingView view;
    int code = 0;
    try {
        facet::readFacetOrThrow(name, view);
    } catch (const fileio::IoError& e) {
        code = e.code();
    }
    if (calls)
        *calls = view.calls;
    return code;
}

idpairs::PairList pairsOf(int rows)
{
    idpairs::PairList list;
    for (int i = 0; i < rows; ++i)
        list.add(static_cast<std::uint16_t>(i), static_cast<std::uint16_t>(i * 7));
    list.sort();
    return list;
}

TEST(Faults, FileRemovedBetweenTheExistenceTestAndTheOpen)
{
    TempDir dir;
    const std::string name = (dir / "facet0_0_1.dat").string();
    writeFile(name, facetFile());

    // The Start command's order: the existence test passes, then the file goes away.
    ASSERT_TRUE(facet::fileExists(name));
    fs::remove(name);
    int calls = -1;
    const int code = runCode(name, &calls);
    EXPECT_EQ(code, fileio::io_code::FileNotFound);
    EXPECT_EQ(fileio::ioErrorMessage(code), "File not found.");
    EXPECT_EQ(calls, 0) << "a run whose file does not open changes nothing in the window";
}

TEST(Faults, FileThatMayNotBeRead)
{
    TempDir dir;
    const fs::path file = dir / "facet0_0_1.dat";
    writeFile(file, facetFile());
    fs::permissions(file, fs::perms::none);
    const Snapshot before = Snapshot::of(file);

    const int status = inChild([&] {
        if (!becomeNobody())
            return skipStatus;
        if (!facet::fileExists(file.string()))
            return 90;  // the file exists for this user too: only reading is refused
        int calls = -1;
        const int code = runCode(file.string(), &calls);
        return calls == 0 ? code : 91;
    });
    if (status == skipStatus)
        GTEST_SKIP() << "cannot switch to an unprivileged user";
    EXPECT_EQ(status, fileio::io_code::AccessDenied);
    EXPECT_EQ(fileio::ioErrorMessage(fileio::io_code::AccessDenied), "File access denied.");
    EXPECT_EQ(Snapshot::of(file), before);
}

TEST(Faults, ExportIntoAFolderThatMayNotBeWritten)
{
    TempDir dir;
    const fs::path folder = dir / "program";
    fs::create_directory(folder);
    const fs::path ids = folder / "IDs.txt";
    writeFile(ids, "2D graphics / KR graphics\r\n168 / 3\r\n");
    fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
    const Snapshot before = Snapshot::of(ids);

    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        const int status = inChild([&] {
            if (!becomeNobody())
                return skipStatus;
            fileio::useUnnamedTemporaries(unnamed);
            return exportCode(ids, pairsOf(10));
        });
        if (status == skipStatus)
            GTEST_SKIP() << "cannot switch to an unprivileged user";
        EXPECT_EQ(status, fileio::io_code::AccessDenied);
        EXPECT_EQ(fileio::ioErrorMessage(status), "File access denied.");
        EXPECT_EQ(Snapshot::of(ids), before);
        EXPECT_EQ(names(folder), std::vector<std::string>{"IDs.txt"});
    }
}

// A full disk, whether it shows at a write (a long list) or only when the last buffered
// bytes go out at the close (a short list on a disk with no page left).
TEST(Faults, FullDiskDuringTheExport)
{
    struct Case {
        const char* what;
        int rows;
        bool fillFirst;
        bool unnamed;
    };
    const Case cases[] = {
        {"a list larger than the disk", 65536, false, true},
        {"a short list on a full disk", 3, true, true},
        {"a list larger than the disk, named temporary", 65536, false, false},
        {"a short list on a full disk, named temporary", 3, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        const fs::path mountPoint = dir / "disk";
        fs::create_directory(mountPoint);
        const std::string earlier = "2D graphics / KR graphics\r\n168 / 3\r\n";
        const idpairs::PairList list = pairsOf(c.rows);

        // Codes above 200 say which promise was broken; the mount lives and dies with the child.
        const int status = inChild([&] {
            if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
                ::mount("velmirak-full", mountPoint.c_str(), "tmpfs", 0, "size=64k,mode=0755") != 0)
                return skipStatus;
            const fs::path ids = mountPoint / "IDs.txt";
            writeFile(ids, earlier);
            if (c.fillFirst) {
                // Fills every page that is left.
                std::FILE* filler = std::fopen((mountPoint / "filler").c_str(), "wb");
                const std::string page(4096, 'x');
                while (filler && std::fwrite(page.data(), 1, page.size(), filler) == page.size() &&
                       std::fflush(filler) == 0) {
                }
                if (filler)
                    std::fclose(filler);
            }
            fileio::useUnnamedTemporaries(c.unnamed);
            const int code = exportCode(ids, list);
            if (readFile(ids) != earlier)
                return 201;
            for (const auto& entry : fs::directory_iterator(mountPoint))
                if (entry.path().filename() != "IDs.txt" && entry.path().filename() != "filler")
                    return 202;
            return code;
        });
        if (status == skipStatus)
            GTEST_SKIP() << "mounting a tmpfs is not allowed here";
        EXPECT_NE(status, 201) << "the earlier IDs.txt changed";
        EXPECT_NE(status, 202) << "a temporary file was left behind";
        EXPECT_EQ(status, fileio::io_code::NoSpace);
        EXPECT_EQ(fileio::ioErrorMessage(fileio::io_code::NoSpace), "I/O error 112.");
    }
}

// Every kind of run leaves its input as it was: completed, ended early, with an export,
// and on a read-only file.
TEST(Faults, InputUnchangedAfterEveryRun)
{
    TempDir dir;
    const std::string whole = facetFile();
    struct Case {
        const char* what;
        std::string bytes;
        bool readOnly;
        int code;
    };
    const Case cases[] = {
        {"completed", whole, false, 0},
        {"completed, read-only", whole, true, 0},
        {"ends inside a record", whole.substr(0, 20), false, fileio::io_code::ReadBeyondEnd},
        {"empty", "", true, fileio::io_code::ReadBeyondEnd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path file = dir / "facet0_0_1.dat";
        fs::remove(file);
        writeFile(file, c.bytes);
        if (c.readOnly)
            fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
        const Snapshot before = Snapshot::of(file);

        CountingView view;
        int code = 0;
        try {
            facet::readFacetOrThrow(file.string(), view);
            idpairs::writeIdsFile((dir / "IDs.txt").string(), pairsOf(5));
        } catch (const fileio::IoError& e) {
            code = e.code();
        }
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(Snapshot::of(file), before);
        EXPECT_GT(view.calls, 0);
        fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    }
}

}  // namespace

namespace {

// The pairs a completed run of a source lists, or the code it ended with.
int sourceCode(facet::BlockSource& source, CountingView& view)
{
    try {
        facet::readFacetOrThrow(source, "-", view);
    } catch (const fileio::IoError& e) {
        return e.code();
    }
    return 0;
}

// Files that cannot seek are read whole first and then run as a file: a named pipe with a
// writer, one with none (read as empty at once, not waited on), standard input as a pipe,
// and /dev/stdin. Each runs in a child with an alarm, so a wait for ever fails the test.
TEST(Faults, InputsThatCannotSeek)
{
    TempDir dir;
    const fs::path fifo = dir / "facet.pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string whole = facetFile();

    // Feeds bytes into the named pipe: a reader of our own keeps the pipe and its bytes
    // alive after the writer has closed, so the run finds the bytes, then the end.
    const auto fillPipe = [&](int& keep) {
        keep = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
        const int w = ::open(fifo.c_str(), O_WRONLY);
        const bool ok = keep >= 0 && w >= 0 &&
                        ::write(w, whole.data(), whole.size()) == static_cast<ssize_t>(whole.size());
        ::close(w);
        return ok;
    };
    // Makes standard input a pipe holding the bytes.
    const auto pipeIntoStdin = [&] {
        int p[2];
        if (::pipe(p) != 0 || ::write(p[1], whole.data(), whole.size()) != static_cast<ssize_t>(whole.size()))
            return false;
        ::close(p[1]);
        return ::dup2(p[0], STDIN_FILENO) == STDIN_FILENO;
    };
    struct Case {
        const char* what;
        std::function<int()> body;  // the code the run ends with, 0 when it completes
        int code;
    };
    const Case cases[] = {
        {"a named pipe with a writer",
         [&] {
             int keep = -1;
             if (!fillPipe(keep))
                 return 90;
             return runCode(fifo.string()) == 0 ? 0 : 91;
         },
         0},
        {"a named pipe with no writer", [&] { return runCode(fifo.string()); }, fileio::io_code::ReadBeyondEnd},
        {"standard input",
         [&] {
             if (!pipeIntoStdin())
                 return 90;
             facet::FileSource in{facet::FileSource::StandardInput{}};
             CountingView view;
             return sourceCode(in, view);
         },
         0},
        {"/dev/stdin", [&] { return pipeIntoStdin() ? runCode("/dev/stdin") : 90; }, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const int status = inChild([&] {
            ::alarm(20);
            return c.body();
        });
        EXPECT_NE(status, 128 + SIGALRM) << "the run waited for ever";
        EXPECT_EQ(status, c.code);
    }
}

}  // namespace
