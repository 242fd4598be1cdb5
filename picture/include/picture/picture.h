// Pictures of a facet file: one pixel per land tile at column X, row Y of the dump's
// "Block X = , Y =" numbering. Places no land tile covers stay transparent. The command
// line's --heightmap and --tilemap and the window's map draw with these.
#pragma once

#include <cstdint>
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

struct Picture {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    int channels = 0;                 // 2: grey and alpha; 4: red, green, blue, alpha
    std::vector<std::uint8_t> pixels;  // rows top to bottom
};

// The height map's grey of a land tile's Z: -128 black to 127 white.
constexpr std::uint8_t heightGrey(std::int8_t z) noexcept { return static_cast<std::uint8_t>(z + 128); }

// The pictures; a later tile at the place of an earlier one covers it.
Picture heightMap(const std::vector<TilePixel>& tiles);
Picture tileMap(const std::vector<TilePixel>& tiles);

// The PNG file's bytes.
std::string encodePng(const Picture& picture);

// Writes the PNG file through the safe writer (fileio::replaceFile); raises its IoError.
void writePng(const std::string& path, const Picture& picture);

}  // namespace picture
