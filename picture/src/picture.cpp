#include "picture/picture.h"

#include "fileio/safe_writer.h"

#include <png.h>

#include <algorithm>
#include <new>
#include <stdexcept>

namespace picture {

Rgb tileColour(std::uint16_t twoD) noexcept
{
    // Hue by Fibonacci hashing: IDs next to each other land about 137.5 degrees apart
    // on the colour wheel. Saturation and brightness take three steps each from another
    // hash, so that IDs of close hues still differ.
    const std::uint32_t hue = (std::uint32_t{twoD} * 40503u) & 0xFFFFu;  // 65536 / golden ratio
    const std::uint32_t mix = std::uint32_t{twoD} * 2654435761u;
    static constexpr std::uint32_t saturations[3] = {255, 190, 130};
    static constexpr std::uint32_t values[3] = {255, 210, 165};
    const std::uint32_t s = saturations[(mix >> 16) % 3];
    const std::uint32_t v = values[(mix >> 24) % 3];

    const std::uint32_t sector = (hue * 6) >> 16;        // 0 to 5
    const std::uint32_t f = ((hue * 6) & 0xFFFFu) >> 8;  // 0 to 255 within the sector
    const auto p = static_cast<std::uint8_t>(v * (255 - s) / 255);
    const auto q = static_cast<std::uint8_t>(v * (255 * 255 - s * f) / (255 * 255));
    const auto t = static_cast<std::uint8_t>(v * (255 * 255 - s * (255 - f)) / (255 * 255));
    const auto V = static_cast<std::uint8_t>(v);
    switch (sector) {
    case 0: return {V, t, p};
    case 1: return {q, V, p};
    case 2: return {p, V, t};
    case 3: return {p, q, V};
    case 4: return {t, p, V};
    default: return {V, p, q};
    }
}

namespace {

Picture blank(const std::vector<TilePixel>& tiles, int channels)
{
    Picture pic;
    pic.channels = channels;
    for (const TilePixel& t : tiles) {
        pic.width = std::max(pic.width, t.x + 1);
        pic.height = std::max(pic.height, std::uint32_t{t.y} + 1);
    }
    pic.pixels.assign(std::size_t{pic.width} * pic.height * static_cast<std::size_t>(channels), 0);
    return pic;
}

std::uint8_t* at(Picture& pic, const TilePixel& t)
{
    const std::size_t x = t.x;
    const std::size_t y = t.y;
    return pic.pixels.data() + (y * pic.width + x) * static_cast<std::size_t>(pic.channels);
}

}  // namespace

Picture heightMap(const std::vector<TilePixel>& tiles)
{
    Picture pic = blank(tiles, 2);
    for (const TilePixel& t : tiles) {
        std::uint8_t* px = at(pic, t);
        px[0] = heightGrey(t.z);
        px[1] = 255;
    }
    return pic;
}

Picture tileMap(const std::vector<TilePixel>& tiles)
{
    Picture pic = blank(tiles, 4);
    for (const TilePixel& t : tiles) {
        const Rgb c = tileColour(t.twoD);
        std::uint8_t* px = at(pic, t);
        px[0] = c.r;
        px[1] = c.g;
        px[2] = c.b;
        px[3] = 255;
    }
    return pic;
}

namespace {

// Where the encoder's bytes go. Nothing may be thrown through libpng's C frames: a
// failure to hold the bytes goes back through libpng's own error path.
struct PngSink {
    std::string bytes;
    bool outOfMemory = false;
};

void appendData(png_structp png, png_bytep data, png_size_t size)
{
    auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        sink->bytes.append(reinterpret_cast<const char*>(data), size);
        return;
    } catch (...) {
        sink->outOfMemory = true;
    }
    png_error(png, "out of memory");
}

void flushNothing(png_structp) {}

// libpng's default handlers print to standard error; the caller reports the failure itself.
[[noreturn]] void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnNothing(png_structp, png_const_charp) {}

// libpng reports its failures by longjmp: nothing here needs a destructor between the
// setjmp and the end.
bool encodeRows(PngSink* out, const Picture* pic, png_bytepp rows)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
    if (!png) {
        out->outOfMemory = true;
        return false;
    }
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        out->outOfMemory = true;
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, appendData, flushNothing);
    // The default limit (a million columns) would refuse the picture of a very large file.
    png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
    // Half the time of the default level for a few percent more bytes.
    png_set_compression_level(png, 3);
    png_set_IHDR(png, info, pic->width, pic->height, 8,
                 pic->channels == 2 ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_set_rows(png, info, rows);
    png_write_png(png, info, PNG_TRANSFORM_IDENTITY, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::string encodePng(const Picture& picture)
{
    if (picture.width == 0 || picture.height == 0)
        throw std::invalid_argument("a PNG needs at least one pixel");
    std::vector<png_bytep> rows(picture.height);
    const std::size_t stride = std::size_t{picture.width} * static_cast<std::size_t>(picture.channels);
    for (std::size_t y = 0; y < rows.size(); ++y)
        rows[y] = const_cast<png_bytep>(picture.pixels.data() + y * stride);
    PngSink sink;
    if (!encodeRows(&sink, &picture, rows.data())) {
        if (sink.outOfMemory)
            throw std::bad_alloc();
        throw std::runtime_error("cannot encode the PNG image");
    }
    return std::move(sink.bytes);
}

void writePng(const std::string& path, const Picture& picture)
{
    fileio::replaceFile(path, encodePng(picture));
}

}  // namespace picture
