// The writer every output goes through, on real files of every kind a user may name:
// - a regular file is replaced whole and keeps its permission bits, owner and group;
// - a symbolic link stays, the file it points to is replaced (or made, when missing);
// - a device or a named pipe is written straight into and stays what it was;
//   /dev/full reports the disk-full text with the system's description;
// - a folder is refused and stays as it was;
// - an interrupt while the temporary file is written leaves the earlier file and nothing
//   else, with unnamed temporaries and with named ones;
// - a file written in pieces as they are made is the pieces in order; a maker that fails
//   halfway leaves the earlier file, and its failure reaches the caller;
// - the questions the command line asks before it reads: is an output one of the inputs,
//   do two outputs name the same file.
#include "fileio/io_error.h"
#include "fileio/paths.h"
#include "fileio/safe_writer.h"

#include "fs_fixture.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <optional>
#include <thread>

namespace fs = std::filesystem;
using namespace fs_fixture;

namespace {

const std::string earlier = "2D graphics / KR graphics\r\n168 / 3\r\n";
const std::string bytes = "2D graphics / KR graphics\r\n1 / 2\r\n3 / 4\r\n";

struct stat statOf(const fs::path& path, bool followLinks = true)
{
    struct stat st {};
    if ((followLinks ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0)
        st.st_mode = 0;
    return st;
}

// The code replaceFile ends with (0 on success) and the text the command line shows.
std::pair<int, std::string> replace(const fs::path& path, const std::string& data)
{
    try {
        fileio::replaceFile(path.string(), data);
    } catch (const fileio::IoError& e) {
        return {e.code(), fileio::ioErrorDetail(e)};
    }
    return {0, ""};
}

TEST(Writer, FilesAndLinks)
{
    struct Case {
        const char* what;
        std::function<void(const TempDir&)> setUp;  // makes "out" and what it needs
        const char* holder;                          // the file that must end with the bytes
    };
    const Case cases[] = {
        {"a name not taken yet", [](const TempDir&) {}, "out"},
        {"a regular file", [](const TempDir& d) { writeFile(d / "out", earlier); }, "out"},
        {"a relative symbolic link",
         [](const TempDir& d) {
             writeFile(d / "real", earlier);
             fs::create_symlink("real", d / "out");
         },
         "real"},
        {"a chain of links into a subfolder",
         [](const TempDir& d) {
             fs::create_directory(d / "sub");
             writeFile(d / "sub" / "real", earlier);
             fs::create_symlink("sub/link", d / "out");
             fs::create_symlink("real", d / "sub" / "link");
         },
         "sub/real"},
        {"a link to a file not there yet", [](const TempDir& d) { fs::create_symlink("real", d / "out"); }, "real"},
    };
    for (const bool unnamed : {true, false}) {
        fileio::useUnnamedTemporaries(unnamed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", named temporary"));
            TempDir dir;
            c.setUp(dir);
            std::vector<std::string> before = names(dir.path());
            if (std::find(before.begin(), before.end(), std::string(c.holder)) == before.end() &&
                std::string(c.holder).find('/') == std::string::npos) {
                before.push_back(c.holder);
                std::sort(before.begin(), before.end());
            }
            const bool wasLink = fs::is_symlink(fs::symlink_status(dir / "out"));

            EXPECT_EQ(replace(dir / "out", bytes).first, 0);
            EXPECT_EQ(readFile(dir / c.holder), bytes);
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(dir / c.holder)));
            EXPECT_EQ(fs::is_symlink(fs::symlink_status(dir / "out")), wasLink);
            EXPECT_EQ(names(dir.path()), before) << "a temporary file was left";
        }
    }
    fileio::useUnnamedTemporaries(true);
}

// A replaced file keeps its mode and, where the process may set them, owner and group.
TEST(Writer, PermissionsAndOwnerKept)
{
    struct Case {
        const char* what;
        mode_t mode;
        bool otherOwner;
    };
    const Case cases[] = {
        {"owner only", 0600, false},
        {"read-only for everyone", 0444, false},
        {"group writable, executable", 0775, false},
        {"another user's file", 0640, true},
    };
    const bool root = ::geteuid() == 0;
    for (const bool unnamed : {true, false}) {
        fileio::useUnnamedTemporaries(unnamed);
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.what) + (unnamed ? "" : ", named temporary"));
            if (c.otherOwner && !root)
                continue;  // only root may give a file to another user
            TempDir dir;
            const fs::path out = dir / "IDs.txt";
            writeFile(out, earlier);
            ASSERT_EQ(::chmod(out.c_str(), c.mode), 0);
            if (c.otherOwner) {
                ASSERT_EQ(::chown(out.c_str(), nobody, nobody), 0);
            }
            const struct stat before = statOf(out);

            EXPECT_EQ(replace(out, bytes).first, 0);
            const struct stat after = statOf(out);
            EXPECT_EQ(readFile(out), bytes);
            EXPECT_EQ(after.st_mode & 07777, c.mode);
            EXPECT_EQ(after.st_uid, before.st_uid);
            EXPECT_EQ(after.st_gid, before.st_gid);
            EXPECT_NE(after.st_ino, before.st_ino) << "replaced by a new file, not rewritten in place";
        }
    }
    fileio::useUnnamedTemporaries(true);
}

// Devices and pipes are written into as they are; replacing them by a regular file would
// break them for every other program.
TEST(Writer, DevicesPipesAndFolders)
{
    TempDir dir;
    const fs::path fifo = dir / "pipe";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    fs::create_symlink("/dev/null", dir / "null-link");
    fs::create_directory(dir / "folder");
    writeFile(dir / "folder" / "kept", earlier);

    struct Case {
        const char* what;
        fs::path target;
        int code;
        const char* detail;
    };
    const Case cases[] = {
        {"/dev/null", "/dev/null", 0, ""},
        {"/dev/full", "/dev/full", fileio::io_code::NoSpace, "I/O error 112. (No space left on device)"},
        {"a link to /dev/null", dir / "null-link", 0, ""},
        {"a named pipe", fifo, 0, ""},
        {"a folder", dir / "folder", fileio::io_code::AccessDenied, "File access denied."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const struct stat before = statOf(c.target, false);
        const std::vector<std::string> namesBefore = names(dir.path());
        // A pipe's reader, which gets every byte written.
        std::string piped;
        std::optional<std::thread> reader;
        if (S_ISFIFO(before.st_mode))
            reader.emplace([&] { piped = readFile(c.target); });

        const auto [code, detail] = replace(c.target, bytes);
        if (reader)
            reader->join();
        EXPECT_EQ(code, c.code);
        EXPECT_EQ(detail, c.detail);
        const struct stat after = statOf(c.target, false);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(after.st_mode, before.st_mode);
        EXPECT_EQ(after.st_rdev, before.st_rdev);
        if (reader) {
            EXPECT_EQ(piped, bytes);
        }
        EXPECT_EQ(names(dir.path()), namesBefore);
    }
    EXPECT_EQ(names(dir / "folder"), std::vector<std::string>{"kept"});
    EXPECT_EQ(readFile(dir / "folder" / "kept"), earlier);
}

// A signal that ends the program while the new file is written: SIGXFSZ at a file size
// limit stops the write at a known point, and its handler sends the interrupt from there.
TEST(Writer, InterruptDuringTheWriteLeavesNothing)
{
    for (const bool unnamed : {true, false}) {
        for (const int sig : {SIGINT, SIGTERM, SIGHUP}) {
            SCOPED_TRACE(std::string(strsignal(sig)) + (unnamed ? "" : ", named temporary"));
            TempDir dir;
            const fs::path out = dir / "IDs.txt";
            writeFile(out, earlier);
            static int signalToSend;
            signalToSend = sig;

            const int status = inChild([&] {
                fileio::useUnnamedTemporaries(unnamed);
                struct sigaction act {};
                act.sa_handler = [](int) { ::raise(signalToSend); };
                ::sigaction(SIGXFSZ, &act, nullptr);
                const struct rlimit limit {1 << 16, 1 << 16};
                if (::setrlimit(RLIMIT_FSIZE, &limit) != 0)
                    return skipStatus;
                fileio::replaceFile(out.string(), std::string(1 << 20, 'x'));
                return 0;
            });
            if (status == skipStatus)
                GTEST_SKIP() << "cannot limit the file size";
            EXPECT_EQ(status, 128 + sig) << "the program ends by the signal, as without the handler";
            EXPECT_EQ(readFile(out), earlier);
            EXPECT_EQ(names(dir.path()), std::vector<std::string>{"IDs.txt"});
        }
    }
}

// The streaming form: every piece lands in order; a failure of the maker after some pieces
// were written, of its own or of a write, is passed on and leaves the earlier file alone.
TEST(Writer, WrittenInPieces)
{
    struct Failure : std::runtime_error {
        Failure() : std::runtime_error("the maker failed") {}
    };
    for (const bool unnamed : {true, false}) {
        SCOPED_TRACE(unnamed ? "unnamed temporary" : "named temporary");
        fileio::useUnnamedTemporaries(unnamed);
        TempDir dir;
        const fs::path out = dir / "out";
        writeFile(out, earlier);
        const auto pieces = [](const fileio::ByteSink& sink) {
            for (char c = 'a'; c <= 'z'; ++c)
                sink(std::string(std::size_t{1} << 12, c));
        };
        fileio::replaceFileWith(out.string(), pieces);
        std::string expected;
        for (char c = 'a'; c <= 'z'; ++c)
            expected += std::string(std::size_t{1} << 12, c);
        EXPECT_EQ(readFile(out), expected);

        writeFile(out, earlier);
        EXPECT_THROW(fileio::replaceFileWith(out.string(),
                                             [](const fileio::ByteSink& sink) {
                                                 sink(bytes);
                                                 throw Failure();
                                             }),
                     Failure);
        EXPECT_EQ(readFile(out), earlier);
        EXPECT_EQ(names(dir.path()), std::vector<std::string>{"out"});
    }
    fileio::useUnnamedTemporaries(true);
    // A write that fails halfway, on a device written straight into.
    int writes = 0;
    try {
        fileio::replaceFileWith("/dev/full", [&](const fileio::ByteSink& sink) {
            for (writes = 0; writes < 3; ++writes)
                sink(bytes);
        });
        ADD_FAILURE() << "the full device took the bytes";
    } catch (const fileio::IoError& e) {
        EXPECT_EQ(e.code(), fileio::io_code::NoSpace);
        EXPECT_EQ(writes, 0);
    }
}

TEST(Paths, SameFileAndSameTarget)
{
    TempDir dir;
    writeFile(dir / "a.dat", earlier);
    writeFile(dir / "b.dat", earlier);
    fs::create_hard_link(dir / "a.dat", dir / "hard.dat");
    fs::create_symlink("a.dat", dir / "soft.dat");
    fs::create_directory(dir / "sub");
    const std::string d = dir.path().string();

    struct Case {
        const char* what;
        std::string a, b;
        bool sameFile, sameTarget;
    };
    const Case cases[] = {
        {"the same path", d + "/a.dat", d + "/a.dat", true, true},
        {"another path", d + "/a.dat", d + "/sub/../a.dat", true, true},
        {"a hard link", d + "/a.dat", d + "/hard.dat", true, true},
        {"a symbolic link", d + "/soft.dat", d + "/a.dat", true, true},
        {"two files", d + "/a.dat", d + "/b.dat", false, false},
        {"one name not taken yet", d + "/a.dat", d + "/new.txt", false, false},
        {"a name not taken yet, twice", d + "/new.txt", d + "/sub/../new.txt", false, true},
        {"two names not taken yet", d + "/new.txt", d + "/other.txt", false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(fileio::sameFile(c.a, c.b), c.sameFile);
        EXPECT_EQ(fileio::sameTarget(c.a, c.b), c.sameTarget);
        EXPECT_EQ(fileio::sameTarget(c.b, c.a), c.sameTarget);
    }
}

}  // namespace
