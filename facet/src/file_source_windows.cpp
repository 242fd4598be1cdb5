// A file read through the Windows API, named in UTF-16.
#include "facet/byte_stream.h"

#include "fileio/platform.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace facet {

using fileio::IoError;
namespace io_code = fileio::io_code;

// The system's own error numbers are the codes (2 file not found, 3 path not found, 5
// access denied, 32 sharing violation, ...): no mapping through the C runtime's errno.
namespace {

HANDLE handleOf(std::intptr_t file) noexcept
{
    return reinterpret_cast<HANDLE>(file);
}

// Call this straight after the call that failed: other API calls in between may replace the
// thread's last error. An error number of 0 would read as success, so it is thrown as
// AccessDenied.
[[noreturn]] void throwLastError()
{
    const DWORD err = ::GetLastError();
    if (err == 0)
        throw IoError(io_code::AccessDenied);
    throw IoError(static_cast<int>(err), std::error_code(static_cast<int>(err), std::system_category()));
}

}  // namespace

FileSource::FileSource(const std::string& fileName)
{
    const std::filesystem::path path = fileio::nativePath(fileName);
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw IoError(io_code::AccessDenied);
    // Others may read, write, replace and delete it meanwhile: the window keeps it open while
    // its dump is shown.
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throwLastError();
    file_ = reinterpret_cast<std::intptr_t>(h);
    loadIfNotSeekable();
}

FileSource::FileSource(StandardInput)
{
    const HANDLE h = ::GetStdHandle(STD_INPUT_HANDLE);
    // The standard handle belongs to the process, so neither close() nor the destructor may close
    // it.
    ownsFile_ = false;
    // A process without a standard input, such as a program with windows only, gets a null handle,
    // not INVALID_HANDLE_VALUE.
    if (h == INVALID_HANDLE_VALUE || h == nullptr)
        throw IoError(io_code::FileNotFound);
    file_ = reinterpret_cast<std::intptr_t>(h);
    loadIfNotSeekable();
}

void FileSource::loadIfNotSeekable()
{
    // Only a disk file can be read at any offset. A pipe or a console is read to its end into
    // data_, and the other methods then work from there.
    if (::GetFileType(handleOf(file_)) == FILE_TYPE_DISK)
        return;
    constexpr std::size_t chunk = std::size_t{1} << 20;
    for (;;) {
        const std::size_t have = data_.size();
        data_.resize(have + chunk);
        DWORD got = 0;
        const BOOL ok = ::ReadFile(handleOf(file_), data_.data() + have, static_cast<DWORD>(chunk), &got, nullptr);
        // Done before ok is looked at, so that data_ ends after the bytes really read on every way
        // out of the loop. got is 0 when nothing came.
        data_.resize(have + got);
        if (!ok) {
            // A pipe whose writer has gone has ended.
            if (::GetLastError() == ERROR_BROKEN_PIPE)
                break;
            throwLastError();
        }
        if (got == 0)
            break;
    }
    data_.shrink_to_fit();
    inMemory_ = true;
}

FileSource::~FileSource()
{
    // -1 is both the value close() leaves and INVALID_HANDLE_VALUE, so one test covers a closed
    // source and one that never had a handle.
    if (file_ != -1 && ownsFile_)
        ::CloseHandle(handleOf(file_));
}

std::uint64_t FileSource::size()
{
    if (inMemory_)
        return data_.size();
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(handleOf(file_), &size))
        throwLastError();
    return static_cast<std::uint64_t>(size.QuadPart);
}

std::size_t FileSource::readAt(std::uint64_t offset, std::span<std::uint8_t> out)
{
    if (inMemory_)
        return MemorySource(data_).readAt(offset, out);
    std::size_t got = 0;
    while (got < out.size()) {
        // The handle is not opened for overlapped use, so ReadFile still waits for the data; the
        // structure only tells it where to read. Position 0x100000010 is split into Offset 0x10
        // and OffsetHigh 1.
        OVERLAPPED at{};
        const std::uint64_t pos = offset + got;
        at.Offset = static_cast<DWORD>(pos & 0xFFFFFFFFu);
        at.OffsetHigh = static_cast<DWORD>(pos >> 32);
        // ReadFile counts in 32 bits. With at most 1 GiB a call, a larger span is not cut off by
        // the cast, and the loop asks for the rest.
        const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size() - got, std::size_t{1} << 30));
        DWORD n = 0;
        if (!::ReadFile(handleOf(file_), out.data() + got, want, &n, &at)) {
            // A read at a given offset reports the end of the file as this error, not as a success
            // with 0 bytes.
            if (::GetLastError() == ERROR_HANDLE_EOF)
                break;
            throwLastError();
        }
        if (n == 0)
            break;
        got += n;
    }
    return got;
}

void FileSource::close()
{
    const std::intptr_t h = file_;
    // Cleared first, so that the destructor does not close the handle a second time when
    // CloseHandle fails and this throws.
    file_ = -1;
    if (h != -1 && ownsFile_ && !::CloseHandle(handleOf(h)))
        throwLastError();
}

FileSource::Stamp FileSource::stamp()
{
    if (inMemory_)
        return {data_.size(), 0};
    FILE_BASIC_INFO basic{};
    FILE_STANDARD_INFO standard{};
    if (!::GetFileInformationByHandleEx(handleOf(file_), FileBasicInfo, &basic, sizeof basic) ||
        !::GetFileInformationByHandleEx(handleOf(file_), FileStandardInfo, &standard, sizeof standard))
        throwLastError();
    // The write time counts steps of 100 nanoseconds, so it is good for comparing with another
    // stamp taken here, not as a count of nanoseconds.
    return {static_cast<std::uint64_t>(standard.EndOfFile.QuadPart), basic.LastWriteTime.QuadPart};
}

}  // namespace facet
