// The pictures drawn band by band: the same PNG bytes in one band or many, each band one
// pass over the tiles, and failures of the tiles or the output passed on.
#include "picture/picture.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

struct Tile {
    std::int8_t z;
    std::uint16_t twoD;
};

// Tiles numbered from 0, with Zs and 2D IDs that differ from place to place.
std::vector<Tile> tilesOf(std::uint64_t n)
{
    std::vector<Tile> tiles;
    for (std::uint64_t k = 0; k < n; ++k)
        tiles.push_back({static_cast<std::int8_t>(k * 37 % 256 - 128), static_cast<std::uint16_t>(k * 7919 % 65536)});
    return tiles;
}

// The picture as a whole image of grey and alpha (or RGBA) pixels, written by libpng in
// one call, as the pictures were first written: the bytes every banded picture must give.
std::string wholePng(picture::Shading shading, const std::vector<Tile>& tiles)
{
    const picture::Size size = picture::pictureSize(tiles.size());
    const std::size_t channels = shading == picture::Shading::Height ? 2 : 4;
    std::vector<std::uint8_t> pixels(std::size_t{size.width} * size.height * channels, 0);
    for (std::size_t k = 0; k < tiles.size(); ++k) {
        std::uint8_t* px = pixels.data() + ((k % 64) * size.width + k / 64) * channels;
        if (shading == picture::Shading::Height) {
            px[0] = picture::heightGrey(tiles[k].z);
            px[1] = 255;
        } else {
            const picture::Rgb c = picture::tileColour(tiles[k].twoD);
            px[0] = c.r;
            px[1] = c.g;
            px[2] = c.b;
            px[3] = 255;
        }
    }
    std::vector<png_bytep> rows(size.height);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = pixels.data() + y * size.width * channels;
    std::string bytes;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    png_set_write_fn(
        png, &bytes,
        [](png_structp p, png_bytep data, png_size_t n) {
            static_cast<std::string*>(png_get_io_ptr(p))->append(reinterpret_cast<const char*>(data), n);
        },
        nullptr);
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, size.width, size.height, 8,
                 shading == picture::Shading::Height ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows.data());
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return bytes;
}

// Hands every tile to the band, counting the passes.
picture::FillBand fillFrom(const std::vector<Tile>& tiles, int& passes)
{
    return [&tiles, &passes](picture::Band& band) {
        ++passes;
        for (std::size_t k = 0; k < tiles.size(); ++k)
            band.put(k / 64, k % 64, tiles[k].z, tiles[k].twoD);
    };
}

TEST(PictureBands, BandsGiveTheWholePicturesBytes)
{
    struct Case {
        std::uint64_t tiles;
        std::size_t bandBytes;
        std::uint32_t passes[2];  // height map, tile map
    };
    // One tile, less than a column, one column, a row cut short, several columns; in one
    // band, a row each, and bands that do not divide the rows.
    const Case cases[] = {
        {1, picture::defaultBandBytes, {1, 1}},  {63, picture::defaultBandBytes, {1, 1}},
        {64, 1, {64, 64}},                        {65, 1, {64, 64}},
        {64 * 5 + 17, 6 * 3, {22, 64}},            {64 * 5 + 17, picture::defaultBandBytes, {1, 1}},
        {64 * 40, 40 * 64, {1, 2}},
    };
    for (const Case& c : cases) {
        const std::vector<Tile> tiles = tilesOf(c.tiles);
        for (const picture::Shading shading : {picture::Shading::Height, picture::Shading::Tiles}) {
            const bool height = shading == picture::Shading::Height;
            SCOPED_TRACE(std::to_string(c.tiles) + " tiles, bands of " + std::to_string(c.bandBytes) + " bytes, " +
                         (height ? "height map" : "tile map"));
            int passes = 0;
            const std::string banded = picture::encodePng(shading, c.tiles, fillFrom(tiles, passes), c.bandBytes);
            EXPECT_TRUE(banded == wholePng(shading, tiles));
            EXPECT_EQ(passes, static_cast<int>(c.passes[height ? 0 : 1]));
        }
    }
}

TEST(PictureBands, FailuresArePassedOn)
{
    const std::vector<Tile> tiles = tilesOf(130);
    // Fewer tiles than the picture holds: the input changed since it was counted.
    int passes = 0;
    const std::vector<Tile> fewer(tiles.begin(), tiles.end() - 1);
    EXPECT_THROW(picture::encodePng(picture::Shading::Height, tiles.size(), fillFrom(fewer, passes)), std::runtime_error);
    // The output's failure comes back as it was raised, through libpng.
    struct Full {};
    const auto full = [](std::string_view) { throw Full{}; };
    EXPECT_THROW(picture::encodePng(picture::Shading::Tiles, tiles.size(), fillFrom(tiles, passes), full), Full);
    // A failing pass ends the picture.
    const auto failing = [](picture::Band&) { throw std::bad_alloc(); };
    EXPECT_THROW(picture::encodePng(picture::Shading::Height, tiles.size(), failing), std::bad_alloc);
    EXPECT_THROW(picture::encodePng(picture::Shading::Height, 0, fillFrom(tiles, passes)), std::invalid_argument);
}

}  // namespace
