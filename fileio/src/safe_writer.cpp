#include "fileio/safe_writer.h"

#include "fileio/io_error.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <random>

namespace fileio {

namespace {

// Creates a new file beside target that nobody else has; returns it open for writing.
// Its name is short and its own, so a target whose name is near the longest allowed works.
std::FILE* createTemporary(const std::string& target, std::string& tempPath)
{
    const std::filesystem::path folder = std::filesystem::path(target).parent_path();
    std::random_device entropy;
    std::mt19937 rng(entropy());
    for (int attempt = 0; attempt < 100; ++attempt) {
        tempPath = (folder / (".ids" + std::to_string(rng() % 1000000u) + ".tmp")).string();
        errno = 0;
        if (std::FILE* f = std::fopen(tempPath.c_str(), "wbx"))
            return f;
        if (errno != EEXIST)
            throwErrno();
    }
    throw IoError(io_code::AccessDenied);
}

}  // namespace

void replaceFile(const std::string& path, std::string_view bytes)
{
    std::error_code ec;
    if (std::filesystem::is_directory(path, ec))
        throw IoError(io_code::AccessDenied);

    std::string tempPath;
    std::FILE* f = createTemporary(path, tempPath);
    int code = 0;
    errno = 0;
    if (std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() || std::fflush(f) != 0)
        code = ioCodeFromErrno(errno);
    errno = 0;
    if (std::fclose(f) != 0 && code == 0)
        code = ioCodeFromErrno(errno);
    if (code == 0) {
        std::filesystem::rename(tempPath, path, ec);
        if (ec)
            code = ioCodeFromErrorCode(ec);
    }
    if (code != 0) {
        std::error_code ignored;
        std::filesystem::remove(tempPath, ignored);
        throw IoError(code);
    }
}

}  // namespace fileio
