// facetgen: writes a well-formed synthetic facet data file, the same bytes for the same
// seed on every machine. Header, then blocks of 64 x 64 land tiles; after about a third
// of the land tiles a static group of 1 to 5 entries, after a few percent a delimiter
// group of 1 to 3 entries; the final type pair last.
#include <CLI/CLI.hpp>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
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

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Writes a synthetic facet data file for tests and benchmarks.", "facetgen"};
    std::uint64_t blocks = 1;
    std::uint64_t seed = 1;
    std::string out;
    app.add_option("--blocks", blocks, "Number of 64 x 64 land-tile blocks")->check(CLI::Range(0, 1 << 20));
    app.add_option("--seed", seed, "Seed of the generator");
    app.add_option("OUT", out, "File to write")->required();
    CLI11_PARSE(app, argc, argv);

    Rng rng(seed);
    // A few hundred 2D IDs, each with its usual UOKR ID.
    std::vector<Tile> palette(300);
    for (Tile& t : palette)
        t = {static_cast<std::uint16_t>(rng.below(16384)), static_cast<std::uint16_t>(rng.below(65536))};

    std::FILE* f = std::fopen(out.c_str(), "wb");
    if (!f) {
        std::fprintf(stderr, "facetgen: cannot create %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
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
            ok = std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
            w.bytes.clear();
        }
    }
    if (ok && landTiles != 0) {
        // The final pair, never interpreted; a file without records is the header alone.
        w.u8(0);
        w.u8(0);
    }
    // A failed block write is not undone by a later one that succeeds.
    ok = ok && std::fwrite(w.bytes.data(), 1, w.bytes.size(), f) == w.bytes.size();
    if (std::fclose(f) != 0 || !ok) {
        std::fprintf(stderr, "facetgen: cannot write %s: %s\n", out.c_str(), std::strerror(errno));
        return 1;
    }
    return 0;
}
