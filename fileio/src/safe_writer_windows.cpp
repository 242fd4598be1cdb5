// The safe writer on Windows: the new file is made beside the old one and takes its name
// with ReplaceFileW or MoveFileExW, flushed first when it replaces a file.
#include "fileio/safe_writer.h"

#include "fileio/io_error.h"
#include "fileio/paths.h"
#include "fileio/platform.h"

#include <cstdint>
#include <exception>
#include <random>
#include <string>

#include <windows.h>

#include <algorithm>
#include <filesystem>

namespace fileio {

namespace {

[[noreturn]] void throwLastError()
{
    const DWORD err = GetLastError();
    throw IoError(static_cast<int>(err), std::error_code(static_cast<int>(err), std::system_category()));
}

// Writes all of bytes to h; false with the error in GetLastError otherwise.
bool writeAll(HANDLE h, std::string_view bytes)
{
    while (!bytes.empty()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
        DWORD written = 0;
        if (!WriteFile(h, bytes.data(), chunk, &written, nullptr))
            return false;
        bytes.remove_prefix(written);
    }
    return true;
}

// True when name is a device (NUL, CON, a COM port) or a pipe rather than a file on disk.
bool isDevice(const std::wstring& name)
{
    const HANDLE h = CreateFileW(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                 OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return false;
    const DWORD type = GetFileType(h);
    CloseHandle(h);
    return type == FILE_TYPE_CHAR || type == FILE_TYPE_PIPE;
}

// Hands produce a sink that writes to h and raises the failure of a write.
void produceInto(HANDLE h, const std::function<void(const ByteSink&)>& produce)
{
    produce([h](std::string_view bytes) {
        if (!writeAll(h, bytes))
            throwLastError();
    });
}

void writeStraight(const std::wstring& name, const std::function<void(const ByteSink&)>& produce)
{
    const HANDLE h = CreateFileW(name.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                 OPEN_EXISTING, 0, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throwLastError();
    try {
        produceInto(h, produce);
    } catch (...) {
        CloseHandle(h);
        throw;
    }
    CloseHandle(h);
}

// Marks the file behind h to be removed when its last handle closes, which the system does
// however the program ends; or takes the mark off again.
bool removeOnClose(HANDLE h, bool remove)
{
    FILE_DISPOSITION_INFO info{static_cast<BOOLEAN>(remove ? TRUE : FALSE)};
    return SetFileInformationByHandle(h, FileDispositionInfo, &info, sizeof info) != 0;
}

}  // namespace

void useUnnamedTemporaries(bool) {}

void replaceFileWith(const std::string& path, const std::function<void(const ByteSink&)>& produce)
{
    // An absolute name: wine's ReplaceFileW fails on a relative one (ERROR_DIRECTORY).
    std::error_code absoluteError;
    std::filesystem::path target = nativePath(resolveLinks(path));
    if (const std::filesystem::path full = std::filesystem::absolute(target, absoluteError); !absoluteError)
        target = full;
    const std::wstring name = target.wstring();
    const DWORD attributes = GetFileAttributesW(name.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        throw IoError(io_code::AccessDenied, std::error_code(ERROR_ACCESS_DENIED, std::system_category()));
    if (isDevice(name)) {
        writeStraight(name, produce);
        return;
    }

    // A new file of its own beside the target, removed by the system if the program ends
    // before it takes the target's name.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = L".";
    std::random_device entropy;
    std::wstring tempName;
    HANDLE h = INVALID_HANDLE_VALUE;
    for (int attempt = 0; h == INVALID_HANDLE_VALUE; ++attempt) {
        tempName = (folder / (L".vm" + std::to_wstring(entropy() % 100000000u) + L".tmp")).wstring();
        h = CreateFileW(tempName.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL,
                        nullptr);
        if (h == INVALID_HANDLE_VALUE && (GetLastError() != ERROR_FILE_EXISTS || attempt == 100))
            throwLastError();
    }
    // Where the file system has no such mark, a failed write still removes the temporary below.
    // Only a file that replaces another waits for the disk: a new name has nothing to lose.
    const bool marked = removeOnClose(h, true);
    DWORD err = ERROR_SUCCESS;
    std::exception_ptr failure;
    try {
        produceInto(h, produce);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure && ((exists && !FlushFileBuffers(h)) || (marked && !removeOnClose(h, false))))
        err = GetLastError();
    if (!CloseHandle(h) && err == ERROR_SUCCESS && !failure)
        err = GetLastError();
    if (err == ERROR_SUCCESS && !failure) {
        // ReplaceFileW keeps the replaced file's attributes and security (its owner and
        // permissions); a name not taken yet is simply given.
        const BOOL named = exists ? ReplaceFileW(name.c_str(), tempName.c_str(), nullptr,
                                                 REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr)
                                  : MoveFileExW(tempName.c_str(), name.c_str(),
                                                MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH);
        if (!named)
            err = GetLastError();
    }
    if (err != ERROR_SUCCESS || failure) {
        DeleteFileW(tempName.c_str());
        if (failure)
            std::rethrow_exception(failure);
        SetLastError(err);
        throwLastError();
    }
}

}  // namespace fileio
