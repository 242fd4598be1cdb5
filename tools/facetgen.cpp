// facetgen: writes a well-formed synthetic facet data file, the same bytes for the same
// seed on every machine, or a package (.uop) of several such files. Header, then blocks of
// 64 x 64 land tiles; after about a third of the land tiles a static group of 1 to 5
// entries, after a few percent a delimiter group of 1 to 3 entries; the final type pair
// last. The file is written as every output of the project is: an earlier file stays
// whole until the new one is complete, and an interrupt leaves nothing behind.
#include "cli/usage_error.h"
#include "fileio/io_error.h"
#include "fileio/platform.h"
#include "fileio/safe_writer.h"

#include <CLI/CLI.hpp>
#include <zlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and fully specified, so the output never depends on the library.
class Rng {
public:
    explicit Rng(std::uint64_t seed) : state_(seed) {}
    std::uint64_t next()
    {
        std::uint64_t z = (state_ += 0x9E3779B97F4A7C15ull);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        return z ^ (z >> 31);
    }
    // A number in [0, n).
    std::uint32_t below(std::uint32_t n) { return static_cast<std::uint32_t>(next() % n); }
    std::uint8_t byte() { return static_cast<std::uint8_t>(next()); }

private:
    std::uint64_t state_;
};

class Writer {
public:
    void u8(std::uint8_t v) { bytes.push_back(v); }
    void u16le(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v & 0xFF));
        u8(static_cast<std::uint8_t>(v >> 8));
    }
    void u16be(std::uint16_t v)
    {
        u8(static_cast<std::uint8_t>(v >> 8));
        u8(static_cast<std::uint8_t>(v & 0xFF));
    }
    std::vector<std::uint8_t> bytes;
};

struct Tile {
    std::uint16_t twoD;
    std::uint16_t uokr;
};

// Generates one facet file's bytes for seed; flush(bytes) is called whenever about 1 MiB
// has gathered and once at the end, and returns false on a failed write, which stops it.
template <class Flush>
bool generate(std::uint64_t blocks, std::uint64_t seed, Flush flush)
{
    Rng rng(seed);
    // A few hundred 2D IDs, each with its usual UOKR ID.
    std::vector<Tile> palette(300);
    for (Tile& t : palette)
        t = {static_cast<std::uint16_t>(rng.below(16384)), static_cast<std::uint16_t>(rng.below(65536))};

    Writer w;
    w.u8(static_cast<std::uint8_t>(seed % 6));               // facet
    w.u16le(static_cast<std::uint16_t>(rng.below(0x2000)));  // first and second type: the block number

    const std::uint64_t landTiles = blocks * 4096;
    bool ok = true;
    for (std::uint64_t k = 0; k < landTiles && ok; ++k) {
        if (k != 0) {
            w.u8(0);
            w.u8(0);
        }
        const Tile& t = palette[rng.below(static_cast<std::uint32_t>(palette.size()))];
        const bool other = rng.below(50) == 0;
        w.u8(static_cast<std::uint8_t>(static_cast<std::int8_t>(static_cast<int>(rng.below(61)) - 30)));
        w.u16le(other ? static_cast<std::uint16_t>(rng.below(65536)) : t.uokr);
        w.u16be(t.twoD);
        w.u8(0);

        if (rng.below(3) == 0) {
            const std::uint8_t n = static_cast<std::uint8_t>(1 + rng.below(5));
            w.u8(0);
            w.u8(n);
            for (std::uint8_t i = 1; i <= n; ++i) {
                w.u16le(static_cast<std::uint16_t>(rng.below(0x4000)));
                w.u16le(0);
                w.u8(static_cast<std::uint8_t>(rng.below(128)));
                w.u16le(static_cast<std::uint16_t>(rng.below(3) == 0 ? rng.below(3000) : 0));
                if (i < n)
                    w.u16le(0);
            }
        }
        if (rng.below(32) == 0) {
            // Every delimiter is a 6-byte unit; the first unit's leading byte is the count.
            const std::uint8_t n = static_cast<std::uint8_t>(1 + rng.below(3));
            for (std::uint8_t i = 1; i <= n; ++i) {
                w.u8(i == 1 ? n : 0);
                w.u8(static_cast<std::uint8_t>(rng.below(8)));
                w.u8(static_cast<std::uint8_t>(rng.below(40)));
                w.u16le(static_cast<std::uint16_t>(rng.below(0x4000)));
                w.u8(0);
            }
        }
        if (w.bytes.size() >= (std::size_t{1} << 20)) {
            ok = flush(w.bytes);
            w.bytes.clear();
        }
    }
    if (ok && landTiles != 0) {
        // The final pair, never interpreted; a file without records is the header alone.
        w.u8(0);
        w.u8(0);
    }
    // A failed block write is not undone by a later one that succeeds.
    return ok && flush(w.bytes);
}

// The package container: a header, then tables of a few entries each, chained, with the
// members' data between them.
class PackageWriter {
public:
    static constexpr std::uint32_t capacity = 3;

    // Adds a table holding the given slots; a slot without bytes is an empty one. With
    // zeros, every slot with bytes is instead a zlib member of that many zero bytes.
    void table(const std::vector<const std::vector<std::uint8_t>*>& slots, const std::vector<bool>& zlib,
               std::uint64_t& nextLink, std::uint64_t zeros = 0)
    {
        const std::uint64_t at = w_.bytes.size();
        patchU64(nextLink, at);
        u32(static_cast<std::uint32_t>(slots.size()));
        nextLink = w_.bytes.size();
        u64(0);
        const std::size_t entries = w_.bytes.size();
        w_.bytes.resize(entries + capacity * 34, 0);
        for (std::size_t i = 0; i < slots.size(); ++i) {
            if (!slots[i])
                continue;
            // A data header of a few marker bytes, which readers pass over.
            const std::uint64_t dataHeader = w_.bytes.size();
            const std::uint8_t marker[8] = {0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE, 0xEE};
            w_.bytes.insert(w_.bytes.end(), std::begin(marker), std::end(marker));
            const std::vector<std::uint8_t>& data = *slots[i];
            std::vector<std::uint8_t> packed;
            if (zeros != 0) {
                packed = deflatedZeros(zeros);
            } else if (zlib[i]) {
                uLongf packedSize = compressBound(static_cast<uLong>(data.size()));
                packed.resize(packedSize);
                compress2(packed.data(), &packedSize, data.data(), static_cast<uLong>(data.size()), 9);
                packed.resize(packedSize);
            }
            const bool packs = zeros != 0 || zlib[i];
            const std::vector<std::uint8_t>& stored = packs ? packed : data;
            w_.bytes.insert(w_.bytes.end(), stored.begin(), stored.end());

            std::size_t e = entries + i * 34;
            put(e, dataHeader, 8);
            put(e + 8, sizeof marker, 4);
            put(e + 12, stored.size(), 4);
            put(e + 16, zeros != 0 ? zeros : data.size(), 4);
            put(e + 20, 0x9E3779B97F4A7C15ull * (at + i + 1), 8);  // stands in for the name hash
            put(e + 28, crc32(0, marker, sizeof marker), 4);
            put(e + 32, packs ? 1 : 0, 2);
        }
    }

    // size zero bytes, zlib-compressed a piece at a time: a few MB for 4 GB.
    static std::vector<std::uint8_t> deflatedZeros(std::uint64_t size)
    {
        z_stream zs{};
        deflateInit(&zs, 9);
        std::vector<std::uint8_t> in(std::size_t{1} << 20, 0);
        std::vector<std::uint8_t> packed;
        std::uint8_t out[1 << 16];
        for (std::uint64_t left = size;;) {
            const auto n = static_cast<uInt>(std::min<std::uint64_t>(left, in.size()));
            left -= n;
            zs.next_in = in.data();
            zs.avail_in = n;
            const int flush = left == 0 ? Z_FINISH : Z_NO_FLUSH;
            int ret = Z_OK;
            do {
                zs.next_out = out;
                zs.avail_out = sizeof out;
                ret = deflate(&zs, flush);
                packed.insert(packed.end(), out, out + (sizeof out - zs.avail_out));
            } while (zs.avail_out == 0);
            if (ret == Z_STREAM_END)
                break;
        }
        deflateEnd(&zs);
        return packed;
    }

    // The header; returns where the first table's offset goes.
    std::uint64_t header(std::uint32_t members)
    {
        w_.bytes = {'M', 'Y', 'P', 0};
        u32(5);
        u32(0xFD23EC43);
        const std::uint64_t firstLink = w_.bytes.size();
        u64(0);
        u32(capacity);
        u32(members);
        u32(0xEEEEEEEE);  // version 5's further fields, which readers pass over
        u32(0xEEEEEEEE);
        return firstLink;
    }

    const std::vector<std::uint8_t>& bytes() const { return w_.bytes; }

private:
    void u32(std::uint32_t v) { u64Part(v, 4); }
    void u64(std::uint64_t v) { u64Part(v, 8); }
    void u64Part(std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            w_.u8(static_cast<std::uint8_t>(v >> (8 * i)));
    }
    void put(std::size_t at, std::uint64_t v, int n)
    {
        for (int i = 0; i < n; ++i)
            w_.bytes[at + static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(v >> (8 * i));
    }
    void patchU64(std::uint64_t at, std::uint64_t v) { put(static_cast<std::size_t>(at), v, 8); }

    Writer w_;
};

std::string_view view(const std::vector<std::uint8_t>& bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The mean size of a block as generate writes it: per land tile 8 bytes with its
// separator, a static group a third of the time (9 bytes an entry, 3 entries on average),
// a delimiter group one time in 32 (6 bytes an entry, 2 on average).
constexpr double meanBlockBytes = 4096 * (8.0 + 27.0 / 3 + 12.0 / 32);

// "75 GB", "1.4 GB": decimal gigabytes, as a file manager shows them.
std::string gigabytes(double bytes)
{
    char text[32];
    const double gb = bytes / 1e9;
    std::snprintf(text, sizeof text, gb < 10 ? "%.1f GB" : "%.0f GB", gb);
    return text;
}

}  // namespace

int main(int argc, char** argv)
{
    fileio::binaryStandardStreams();
    CLI::App app{"Writes a synthetic facet data file, or a package of them, for tests and benchmarks.", "facetgen"};
    app.allow_windows_style_options(false);
    std::uint64_t blocks = 1;
    std::uint64_t seed = 1;
    bool package = false;
    std::uint32_t members = 5;
    std::string out;
    app.add_option("--blocks", blocks, "Number of 64 x 64 land-tile blocks (of each member)")->check(CLI::Range(0, 1 << 20));
    app.add_option("--seed", seed, "Seed of the generator; a package's k-th member (from 0) has seed + k");
    app.add_flag("--package", package,
                 "Write a package (.uop) instead: tables of 3 entries chained, the first slot empty, then members "
                 "zlib-compressed and stored by turns");
    app.add_option("--members", members, "Members of a package")->check(CLI::Range(0, 2000000));
    std::uint64_t zeros = 0;
    app.add_option("--zeros", zeros,
                   "With --package: every member zlib-compressed and made of this many zero bytes (an all-land "
                   "file when 3 more than a multiple of 8; a member's size goes up to 4294967295)")
        ->check(CLI::Range(std::uint64_t{1}, std::uint64_t{0xFFFFFFFF}));
    app.add_option("OUT", out, "File to write")->required();
    const std::vector<std::string> args = fileio::utf8Arguments(argc, argv);
    std::vector<const char*> argvUtf8;
    for (const std::string& a : args)
        argvUtf8.push_back(a.c_str());
    try {
        app.parse(static_cast<int>(argvUtf8.size()), argvUtf8.data());
    } catch (const CLI::CallForHelp& e) {
        return app.exit(e);
    } catch (const CLI::ParseError& e) {
        return cli::reportUsageError("facetgen", cli::usageProblem(app, e));
    }

    // A large request is said before it starts: the largest takes many minutes and tens
    // of gigabytes.
    const double expected = zeros != 0 ? static_cast<double>(zeros) * members
                                       : meanBlockBytes * static_cast<double>(blocks) * (package ? members : 1);
    if (expected > 1e9)
        std::fprintf(stderr, "facetgen: writing about %s%s to %s\n", gigabytes(expected).c_str(),
                     package ? " of members (before compression)" : "", out.c_str());

    const auto produce = [&](const fileio::ByteSink& sink) {
        if (!package) {
            generate(blocks, seed, [&](const std::vector<std::uint8_t>& bytes) {
                sink(view(bytes));
                return true;
            });
            return;
        }
        std::vector<std::vector<std::uint8_t>> data(members);
        for (std::uint32_t k = 0; k < members && zeros == 0; ++k)
            generate(blocks, seed + k, [&](const std::vector<std::uint8_t>& bytes) {
                data[k].insert(data[k].end(), bytes.begin(), bytes.end());
                return true;
            });
        PackageWriter pw;
        std::uint64_t link = pw.header(members);
        // Slot 0 of the first table is empty; then the members fill the slots in order,
        // the first and every other one zlib-compressed, the rest stored.
        std::vector<const std::vector<std::uint8_t>*> slots{nullptr};
        std::vector<bool> zlib{false};
        for (std::uint32_t k = 0; k < members; ++k) {
            slots.push_back(&data[k]);
            zlib.push_back(k % 2 == 0);
            if (slots.size() == PackageWriter::capacity || k + 1 == members) {
                pw.table(slots, zlib, link, zeros);
                slots.clear();
                zlib.clear();
            }
        }
        sink(view(pw.bytes()));
    };
    try {
        fileio::replaceFileWith(out, produce);
    } catch (const fileio::IoError& e) {
        std::fprintf(stderr, "facetgen: cannot write %s: %s\n", out.c_str(), fileio::ioErrorDetail(e).c_str());
        return 1;
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "facetgen: Out of memory.\n");
        return 1;
    }
    return 0;
}
