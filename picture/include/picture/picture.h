// Pictures of a facet file: one pixel per land tile at column X, row Y of the dump's
// "Block X = , Y =" numbering. Places no land tile covers stay transparent. The command
// line's --heightmap and --tilemap and the window's map draw with these.
//
// The land tiles of one file are numbered from 0 without a gap (the k-th stands at
// X = k div 64, Y = k mod 64), so their count alone gives the picture's size and which of
// its pixels are covered. A picture is kept as its own pixels only (a Z, or a 2D ID, per
// pixel) and, when even that passes a bound, drawn in bands of rows, one pass over the
// tiles for each.
#pragma once

#include "fileio/safe_writer.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace picture {

// One land tile as the pictures need it, in 8 bytes: a picture is one column per 64
// land tiles, so X fits 32 bits for any file a PNG can show, and Y is 0 to 63.
struct TilePixel {
    std::uint32_t x = 0;
    std::uint16_t twoD = 0;
    std::uint8_t y = 0;
    std::int8_t z = 0;
};

struct Rgb {
    std::uint8_t r = 0;
    std::uint8_t g = 0;
    std::uint8_t b = 0;
    friend bool operator==(const Rgb&, const Rgb&) = default;
};

// The tile map's colour of a 2D ID: the same on every run, and far from the colours of
// its neighbouring IDs.
Rgb tileColour(std::uint16_t twoD) noexcept;

// The height map's grey of a land tile's Z: -128 black to 127 white.
constexpr std::uint8_t heightGrey(std::int8_t z) noexcept { return static_cast<std::uint8_t>(z + 128); }

// Height shading (grey and alpha) or the tile map's colours (RGBA).
enum class Shading { Height, Tiles };

// The picture of tiles land tiles: a column per 64 of them, 64 rows (fewer when they fill
// less than one column). Nothing for no tile.
struct Size {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
Size pictureSize(std::uint64_t tiles) noexcept;

// Whether the place (x, y) holds one of tiles land tiles.
constexpr bool covered(std::uint64_t tiles, std::uint64_t x, std::uint64_t y) noexcept { return x * 64 + y < tiles; }

// Bytes a band keeps per pixel: the Z, or the 2D ID.
constexpr std::size_t keptBytes(Shading shading) noexcept { return shading == Shading::Height ? 1 : 2; }

// The rows [firstRow, endRow) of the picture of tiles land tiles, as their Z or 2D ID.
// Raises std::bad_alloc when its pixels cannot be held.
class Band {
public:
    Band(Shading shading, std::uint64_t tiles, std::uint32_t firstRow, std::uint32_t endRow);

    Shading shading() const noexcept { return shading_; }
    std::uint32_t firstRow() const noexcept { return first_; }
    std::uint32_t endRow() const noexcept { return end_; }

    // A land tile; one outside the band is passed over. A later tile at the place of an
    // earlier one covers it.
    void put(std::uint64_t x, std::uint64_t y, std::int8_t z, std::uint16_t twoD) noexcept
    {
        if (y < first_ || y >= end_ || x >= size_.width)
            return;
        const std::size_t i = static_cast<std::size_t>(y - first_) * size_.width + static_cast<std::size_t>(x);
        if (shading_ == Shading::Height) {
            pixels_[i] = static_cast<std::uint8_t>(z);
        } else {
            pixels_[2 * i] = static_cast<std::uint8_t>(twoD);
            pixels_[2 * i + 1] = static_cast<std::uint8_t>(twoD >> 8);
        }
        ++put_;
    }
    // Tiles put into the band.
    std::uint64_t tilesPut() const noexcept { return put_; }
    // Tiles of the picture that stand in the band.
    std::uint64_t tilesInBand() const noexcept;

    // The PNG pixels of row y of the band (grey and alpha, or RGBA) into out.
    void row(std::uint32_t y, std::uint8_t* out) const noexcept;

private:
    Shading shading_;
    std::uint64_t tiles_;
    Size size_;
    std::uint32_t first_;
    std::uint32_t end_;
    std::uint64_t put_ = 0;
    std::vector<std::uint8_t> pixels_;
};

// The pixels a picture keeps at most before it is drawn in more than one band.
inline constexpr std::size_t defaultBandBytes = std::size_t{256} << 20;

// Rows per band for a picture of size: as many as keep its pixels within bandBytes, at
// least one.
std::uint32_t bandRows(Shading shading, Size size, std::size_t bandBytes) noexcept;

// Hands the band every land tile (Band::put), one pass over them.
using FillBand = std::function<void(Band&)>;

// Writes the PNG file of the picture of tiles land tiles to sink, band by band, calling
// fill once for each band. Raises std::bad_alloc when memory runs out, std::runtime_error
// when fill gives fewer tiles than the picture holds (the input changed), and what the
// sink or fill raise.
void encodePng(Shading shading, std::uint64_t tiles, const FillBand& fill, const fileio::ByteSink& sink,
               std::size_t bandBytes = defaultBandBytes);

// The same, into a string.
std::string encodePng(Shading shading, std::uint64_t tiles, const FillBand& fill,
                      std::size_t bandBytes = defaultBandBytes);

// The same, written through the safe writer (fileio::replaceFileWith): a failure leaves
// the earlier file as it was.
void writePng(const std::string& path, Shading shading, std::uint64_t tiles, const FillBand& fill,
              std::size_t bandBytes = defaultBandBytes);

}  // namespace picture
