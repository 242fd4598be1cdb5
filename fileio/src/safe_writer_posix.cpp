// The safe writer on POSIX systems: the new file is made beside the old one and takes its
// name with rename(), flushed first when it replaces a file.
#include "fileio/safe_writer.h"

#include "fileio/io_error.h"
#include "fileio/paths.h"
#include "fileio/platform.h"

#include <cstdint>
#include <exception>
#include <random>
#include <string>

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>

namespace fileio {

namespace {

// Named temporary files that exist right now, for the signal handler to remove. A slot
// is free (0), being filled or emptied by its writer (1), or holds a name to remove (2).
// Only lock-free atomics and fixed arrays: the handler may run at any instruction.
struct TempSlot {
    std::atomic<int> state{0};
    char name[4096] = {};
};
constexpr int slotCount = 16;
TempSlot slots[slotCount];
constexpr int cleanedSignals[] = {SIGINT, SIGTERM, SIGHUP};
std::atomic<bool> unnamedFilesAllowed{true};

extern "C" void removeTemporariesAndDie(int sig)
{
    const int savedErrno = errno;
    for (TempSlot& slot : slots)
        if (slot.state.load() == 2)
            ::unlink(slot.name);
    // Ends the process as the signal would have without this handler: the signal stays
    // blocked until the handler returns, and is then taken by its default action.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
    errno = savedErrno;
}

// Installs the handler for each signal that would end the process as it is; a program
// that ignores or handles a signal itself keeps it so.
void installHandlers()
{
    static std::once_flag once;
    std::call_once(once, [] {
        for (int sig : cleanedSignals) {
            struct sigaction old {};
            if (::sigaction(sig, nullptr, &old) != 0 || (old.sa_flags & SA_SIGINFO) || old.sa_handler != SIG_DFL)
                continue;
            struct sigaction act {};
            act.sa_handler = removeTemporariesAndDie;
            sigemptyset(&act.sa_mask);
            for (int other : cleanedSignals)
                sigaddset(&act.sa_mask, other);
            ::sigaction(sig, &act, nullptr);
        }
    });
}

// The signals blocked in this thread while a slot and its file change together.
class SignalsBlocked {
public:
    SignalsBlocked()
    {
        sigset_t set;
        sigemptyset(&set);
        for (int sig : cleanedSignals)
            sigaddset(&set, sig);
        ::pthread_sigmask(SIG_BLOCK, &set, &old_);
    }
    ~SignalsBlocked() { ::pthread_sigmask(SIG_SETMASK, &old_, nullptr); }
    SignalsBlocked(const SignalsBlocked&) = delete;
    SignalsBlocked& operator=(const SignalsBlocked&) = delete;

private:
    sigset_t old_;
};

// A name in the target's folder that an interrupt removes while it is held.
class TempName {
public:
    TempName()
    {
        installHandlers();
        for (TempSlot& slot : slots) {
            int expected = 0;
            if (slot.state.compare_exchange_strong(expected, 1)) {
                slot_ = &slot;
                return;
            }
        }
    }
    ~TempName()
    {
        if (slot_)
            slot_->state.store(0);
    }
    TempName(const TempName&) = delete;
    TempName& operator=(const TempName&) = delete;

    // Makes the name folder/.vmNNNNNNNN.tmp with makeFile(name), which returns -1 with
    // errno EEXIST when the name is taken. The name is held from its making on.
    // Returns makeFile's result, with its errno.
    template <class Make>
    int make(const std::string& folder, Make&& makeFile)
    {
        std::random_device entropy;
        for (int attempt = 0; attempt < 100; ++attempt) {
            name_ = folder + "/.vm" + std::to_string(entropy() % 100000000u) + ".tmp";
            if (slot_ && name_.size() < sizeof(slot_->name))
                std::memcpy(slot_->name, name_.c_str(), name_.size() + 1);
            int result = -1;
            int err = 0;
            {
                SignalsBlocked blocked;
                result = makeFile(name_.c_str());
                err = errno;
                if (result >= 0) {
                    held_ = true;
                    if (slot_)
                        slot_->state.store(2);
                }
            }
            if (result >= 0 || err != EEXIST) {
                errno = err;
                return result;
            }
        }
        errno = EEXIST;
        return -1;
    }

    const std::string& name() const { return name_; }

    // The name is no longer the temporary file's: it was renamed, or is removed now.
    void release(bool remove)
    {
        if (!held_)
            return;
        SignalsBlocked blocked;
        if (remove)
            ::unlink(name_.c_str());
        if (slot_)
            slot_->state.store(1);
        held_ = false;
    }

private:
    TempSlot* slot_ = nullptr;  // none when all are taken: the file is still removed on failure
    std::string name_;
    bool held_ = false;
};

// Writes all of bytes to fd; 0 or the errno of the failure.
int writeAll(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return 0;
}

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd)
    {
        if (fd_ >= 0)
            ::close(fd_);
        fd_ = fd;
    }
    // Closes, checked: 0 or the errno.
    int close()
    {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 && errno != EINTR ? errno : 0;
    }

private:
    int fd_;
};

// Hands produce a sink that writes to fd and raises the failure of a write.
void produceInto(int fd, const std::function<void(const ByteSink&)>& produce)
{
    produce([fd](std::string_view bytes) {
        if (const int err = writeAll(fd, bytes))
            throwErrnoValue(err);
    });
}

// A device, a pipe or a socket, or a process's own open file (/dev/stdout, /proc/self/fd/N):
// written as it is, opened without creating or truncating. Appending keeps what a stream
// redirected to a regular file already holds.
void writeStraight(const std::string& name, const std::function<void(const ByteSink&)>& produce)
{
    Fd fd(::open(name.c_str(), O_WRONLY | O_APPEND | O_NOCTTY | O_CLOEXEC));
    if (fd.get() < 0)
        throwErrno();
    produceInto(fd.get(), produce);
    if (const int err = fd.close())
        throwErrnoValue(err);
}

// The new file takes the earlier file's permission bits, owner and group, as far as
// this process may give them (the owner first: a change of owner clears set-ID bits).
void keepOwnerAndMode(int fd, const struct stat& earlier)
{
    // Best effort: what this process may not give stays the new file's own. (A cast to void
    // does not quiet glibc's unused-result warning under _FORTIFY_SOURCE.)
    if (::fchown(fd, earlier.st_uid, earlier.st_gid) != 0 && ::fchown(fd, static_cast<uid_t>(-1), earlier.st_gid) != 0) {
    }
    (void)::fchmod(fd, earlier.st_mode & 07777);
}

// Gives the unnamed file at fd a name: through /proc, or by its descriptor where the
// process may (AT_EMPTY_PATH). Returns 0, or the errno; ENOTSUP when neither way exists.
int linkUnnamed(int fd, const char* name)
{
#ifdef __linux__
    const std::string procPath = "/proc/self/fd/" + std::to_string(fd);
    if (::linkat(AT_FDCWD, procPath.c_str(), AT_FDCWD, name, AT_SYMLINK_FOLLOW) == 0)
        return 0;
    if (errno != ENOENT || ::access("/proc/self/fd", F_OK) == 0)
        return errno;
    if (::linkat(fd, "", AT_FDCWD, name, AT_EMPTY_PATH) == 0)
        return 0;
    return errno == ENOENT || errno == EPERM ? ENOTSUP : errno;
#else
    (void)fd;
    (void)name;
    return ENOTSUP;
#endif
}

// True when path or a symbolic link on the way from it to its file lies in /proc, whose
// links name open files rather than places in folders.
bool throughProc(const std::string& path)
{
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    for (int links = 0; !ec && links < 40; ++links) {
        if (p.lexically_normal().string().rfind("/proc/", 0) == 0)
            return true;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(p, ec)) || ec)
            return false;
        const std::filesystem::path to = std::filesystem::read_symlink(p, ec);
        p = to.is_absolute() ? to : p.parent_path() / to;
    }
    return false;
}

// Fills the temporary file: the earlier file's owner and mode, the bytes, and when it
// replaces an earlier file, on the disk before it takes its name, so that a crash leaves
// the old bytes or the new ones. A name not taken yet has nothing to lose and is written
// as a shell's redirection would, without waiting for the disk. Returns 0 or the errno of
// a failed fsync; an exception of produce or of a write is kept in failure.
int fill(int fd, const std::function<void(const ByteSink&)>& produce, const struct stat* earlier,
         std::exception_ptr& failure)
{
    if (earlier)
        keepOwnerAndMode(fd, *earlier);
    try {
        produceInto(fd, produce);
    } catch (...) {
        failure = std::current_exception();
        return 0;
    }
    if (!earlier)
        return 0;
    return ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS ? errno : 0;
}

}  // namespace

void useUnnamedTemporaries(bool allowed)
{
    unnamedFilesAllowed.store(allowed);
}

void replaceFileWith(const std::string& path, const std::function<void(const ByteSink&)>& produce)
{
    // The kernel's view of the name (through every link, the /proc ones included) ...
    struct stat earlier {};
    const bool exists = ::stat(path.c_str(), &earlier) == 0;
    if (!exists && errno != ENOENT)
        throwErrno();
    if (exists && S_ISDIR(earlier.st_mode))
        throwErrnoValue(EISDIR);
    // ... and the file the links' texts lead to, whose folder gets the new file. Where the
    // links pass through /proc (/dev/stdout, /dev/fd/N) or the two differ, the name is a
    // process's open file rather than a place in a folder.
    const std::string target = resolveLinks(path);
    struct stat resolved {};
    const bool magic = exists && (throughProc(path) || ::stat(target.c_str(), &resolved) != 0 ||
                                  resolved.st_dev != earlier.st_dev || resolved.st_ino != earlier.st_ino);
    if (exists && (!S_ISREG(earlier.st_mode) || magic)) {
        writeStraight(path, produce);
        return;
    }

    const std::size_t slash = target.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : target.substr(0, slash);
    const struct stat* keep = exists ? &earlier : nullptr;
    TempName temp;
    Fd fd;
    int err = ENOTSUP;
    std::exception_ptr failure;
#ifdef O_TMPFILE
    // Unnamed until complete: nothing is left behind, whatever ends the process.
    if (unnamedFilesAllowed.load()) {
        fd.reset(::open(folder.c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666));
        if (fd.get() < 0 && errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL && errno != ENOTSUP)
            throwErrno();
    }
    if (fd.get() >= 0) {
        err = fill(fd.get(), produce, keep, failure);
        // linkat cannot replace a name: the file gets a temporary name of its own, which
        // then replaces the target in one step.
        if (err == 0 && !failure && temp.make(folder, [&](const char* name) {
                errno = linkUnnamed(fd.get(), name);
                return errno == 0 ? 0 : -1;
            }) != 0)
            err = errno;
    }
#endif
    if (err == ENOTSUP) {
        // The file system or the system has no unnamed files: a named one, which the
        // signal handler removes on an interrupt.
        fd.reset(temp.make(folder, [](const char* name) {
            return ::open(name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        }));
        if (fd.get() < 0)
            throwErrno();
        err = fill(fd.get(), produce, keep, failure);
    }
    const int closeErr = fd.close();
    if (err == 0)
        err = closeErr;
    if (err == 0 && !failure && ::rename(temp.name().c_str(), target.c_str()) != 0)
        err = errno;
    temp.release(err != 0 || failure);
    if (failure)
        std::rethrow_exception(failure);
    if (err != 0)
        throwErrnoValue(err);
}

}  // namespace fileio
