#include "fileio/stream_input.h"

#include "fileio/io_error.h"
#include "fileio/platform.h"

#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fileio {

namespace {

[[noreturn]] void throwLastError()
{
    const DWORD err = ::GetLastError();
    throw IoError(static_cast<int>(err), std::error_code(static_cast<int>(err), std::system_category()));
}

}  // namespace

bool isStream(const std::string& name) noexcept
{
    std::error_code ec;
    const auto status = std::filesystem::status(nativePath(name), ec);
    return !ec && std::filesystem::exists(status) && !std::filesystem::is_regular_file(status) &&
           !std::filesystem::is_directory(status);
}

StreamInput::StreamInput(const std::string& name)
{
    const HANDLE h = ::CreateFileW(nativePath(name).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        throwLastError();
    handle_ = reinterpret_cast<std::intptr_t>(h);
}

StreamInput::~StreamInput() { ::CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

std::optional<std::size_t> StreamInput::read(std::span<std::uint8_t> out, int)
{
    // Windows' pipes and devices are read as they come: the read waits for bytes.
    DWORD got = 0;
    const DWORD want = static_cast<DWORD>(std::min<std::size_t>(out.size(), 1u << 30));
    if (!::ReadFile(reinterpret_cast<HANDLE>(handle_), out.data(), want, &got, nullptr)) {
        if (::GetLastError() == ERROR_BROKEN_PIPE || ::GetLastError() == ERROR_HANDLE_EOF)
            return std::size_t{0};
        throwLastError();
    }
    return static_cast<std::size_t>(got);
}

}  // namespace fileio
