// What the tests that use the real file system share: a fresh folder for each test, and
// whole-file reads and writes.
#pragma once

#include <algorithm>
#include <concepts>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace test_support {

// The names in folder, sorted; none when it does not exist.
inline std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> out;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec))
        out.push_back(entry.path().filename().string());
    std::sort(out.begin(), out.end());
    return out;
}

// A fresh, empty folder under the system's temporary folder, removed when the test ends.
// Other users may enter it, so a child that has given root up can work in it.
class TempDir {
public:
    TempDir()
    {
        // A random name, taken only when this call made the folder: nobody else has it.
        namespace fs = std::filesystem;
        std::random_device entropy;
        const fs::path base = fs::temp_directory_path();
        for (int attempt = 0; attempt < 100 && path_.empty(); ++attempt) {
            const fs::path candidate = base / ("velmirak-test-" + std::to_string(entropy()));
            std::error_code ec;
            if (fs::create_directory(candidate, ec))
                path_ = candidate;
        }
        if (path_.empty())
            throw std::runtime_error("cannot make a temporary folder");
        fs::permissions(path_, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                   fs::perms::others_read | fs::perms::others_exec);
    }
    ~TempDir()
    {
        namespace fs = std::filesystem;
        std::error_code ec;
        fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ec);
        fs::remove_all(path_, ec);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }
    std::vector<std::string> names() const { return test_support::names(path_); }
    static std::vector<std::string> namesIn(const std::filesystem::path& folder) { return test_support::names(folder); }

private:
    std::filesystem::path path_;
};

inline std::string readFile(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

inline void writeFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The same for text. A template, so that a braced list of bytes ({1, 2, 3}, {}) is always
// the byte vector.
template <class Text>
    requires std::convertible_to<const Text&, std::string_view>
void writeFile(const std::filesystem::path& path, const Text& text)
{
    const std::string_view bytes = text;
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// A file that stands for a stream the code under test writes (its standard output or
// error), read back whole; made afresh, empty, at path. Used in place of std::tmpfile(),
// whose names some C runtimes (Windows' msvcrt, also under wine) pick without making sure
// another process does not pick the same one at once: two test processes then shared one
// file, or one got none (a null stream).
class ScratchFile {
public:
    explicit ScratchFile(const std::filesystem::path& path) : file_(std::fopen(path.string().c_str(), "w+b"))
    {
        if (!file_)
            throw std::runtime_error("cannot make " + path.string());
    }
    ~ScratchFile() { std::fclose(file_); }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    std::FILE* get() const noexcept { return file_; }
    // Everything written so far.
    std::string contents() const
    {
        std::fflush(file_);
        std::rewind(file_);
        std::string s;
        char buf[4096];
        for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;)
            s.append(buf, n);
        return s;
    }

private:
    std::FILE* file_;
};

}  // namespace test_support
