#include "picture/picture.h"

#include "fileio/safe_writer.h"

#include <png.h>

#include <algorithm>
#include <exception>
#include <new>
#include <memory>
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

// Every 2D ID's colour, made once: a tile map's row reads it for each pixel.
const Rgb* colourTable()
{
    static const std::vector<Rgb> table = [] {
        std::vector<Rgb> t(65536);
        for (std::size_t id = 0; id < t.size(); ++id)
            t[id] = tileColour(static_cast<std::uint16_t>(id));
        return t;
    }();
    return table.data();
}

}  // namespace

Size pictureSize(std::uint64_t tiles) noexcept
{
    if (tiles == 0)
        return {};
    const std::uint64_t width = (tiles + 63) / 64;
    return {static_cast<std::uint32_t>(std::min<std::uint64_t>(width, 0xFFFFFFFFu)),
            static_cast<std::uint32_t>(std::min<std::uint64_t>(tiles, 64))};
}

Band::Band(Shading shading, std::uint64_t tiles, std::uint32_t firstRow, std::uint32_t endRow)
    : shading_(shading), tiles_(tiles), size_(pictureSize(tiles)), first_(firstRow),
      end_(std::min(endRow, size_.height))
{
    if (first_ < end_)
        pixels_.resize(std::size_t{end_ - first_} * size_.width * keptBytes(shading));
}

std::uint64_t Band::tilesInBand() const noexcept
{
    std::uint64_t n = 0;
    for (std::uint32_t y = first_; y < end_; ++y)
        n += tiles_ > y ? (tiles_ - y + 63) / 64 : 0;
    return n;
}

void Band::row(std::uint32_t y, std::uint8_t* out) const noexcept
{
    // The columns that hold a tile in this row: the last one may end above it.
    const std::uint64_t columns = tiles_ > y ? std::min<std::uint64_t>((tiles_ - y + 63) / 64, size_.width) : 0;
    const std::size_t width = size_.width;
    const std::size_t n = static_cast<std::size_t>(columns);
    if (shading_ == Shading::Height) {
        const std::uint8_t* in = pixels_.data() + std::size_t{y - first_} * width;
        for (std::size_t x = 0; x < n; ++x) {
            out[2 * x] = heightGrey(static_cast<std::int8_t>(in[x]));
            out[2 * x + 1] = 255;
        }
        std::fill(out + 2 * n, out + 2 * width, std::uint8_t{0});
    } else {
        const std::uint8_t* in = pixels_.data() + 2 * std::size_t{y - first_} * width;
        const Rgb* colours = colourTable();
        for (std::size_t x = 0; x < n; ++x) {
            const Rgb c = colours[in[2 * x] | (in[2 * x + 1] << 8)];
            out[4 * x] = c.r;
            out[4 * x + 1] = c.g;
            out[4 * x + 2] = c.b;
            out[4 * x + 3] = 255;
        }
        std::fill(out + 4 * n, out + 4 * width, std::uint8_t{0});
    }
}

std::uint32_t bandRows(Shading shading, Size size, std::size_t bandBytes) noexcept
{
    const std::size_t rowBytes = std::max<std::size_t>(1, std::size_t{size.width} * keptBytes(shading));
    return static_cast<std::uint32_t>(std::clamp<std::size_t>(bandBytes / rowBytes, 1, std::max(1u, size.height)));
}

namespace {

// Where the encoder's bytes go. Nothing may be thrown through libpng's C frames: what the
// sink raises is kept and raised again once libpng has let go.
struct PngSink {
    const fileio::ByteSink* sink = nullptr;
    std::exception_ptr error;
};

void passData(png_structp png, png_bytep data, png_size_t size)
{
    auto* out = static_cast<PngSink*>(png_get_io_ptr(png));
    try {
        (*out->sink)(std::string_view(reinterpret_cast<const char*>(data), size));
        return;
    } catch (...) {
        out->error = std::current_exception();
    }
    png_error(png, "cannot write");
}

void flushNothing(png_structp) {}

// libpng's default handlers print to standard error; the caller reports the failure itself.
[[noreturn]] void failQuietly(png_structp png, png_const_charp) { png_longjmp(png, 1); }
void warnNothing(png_structp, png_const_charp) {}

// Runs libpng's calls in call, which holds nothing that needs a destructor: a failure
// comes back by longjmp to here, as false.
template <class Call>
bool pngCall(png_structp png, Call&& call)
{
    if (setjmp(png_jmpbuf(png)))
        return false;
    call();
    return true;
}

struct PngWriter {
    png_structp png = nullptr;
    png_infop info = nullptr;
    ~PngWriter() { png_destroy_write_struct(&png, info ? &info : nullptr); }
};

}  // namespace

void encodePng(Shading shading, std::uint64_t tiles, const FillBand& fill, const fileio::ByteSink& sink,
               std::size_t bandBytes)
{
    const Size size = pictureSize(tiles);
    if (size.width == 0 || size.height == 0)
        throw std::invalid_argument("a PNG needs at least one pixel");
    if ((tiles + 63) / 64 > PNG_UINT_31_MAX)
        throw std::runtime_error("too many land tiles for a PNG image");
    PngWriter w;
    w.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, failQuietly, warnNothing);
    if (!w.png)
        throw std::bad_alloc();
    w.info = png_create_info_struct(w.png);
    if (!w.info)
        throw std::bad_alloc();
    PngSink out{&sink, {}};
    const auto failed = [&out] {
        if (out.error)
            std::rethrow_exception(out.error);
        // libpng fails on its own only when it cannot allocate.
        throw std::bad_alloc();
    };
    png_structp png = w.png;
    png_infop info = w.info;
    if (!pngCall(png, [&] {
            png_set_write_fn(png, &out, passData, flushNothing);
            // The default limit (a million columns) would refuse the picture of a very large file.
            png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
            // Half the time of the default level for a few percent more bytes.
            png_set_compression_level(png, 3);
            png_set_IHDR(png, info, size.width, size.height, 8,
                         shading == Shading::Height ? PNG_COLOR_TYPE_GRAY_ALPHA : PNG_COLOR_TYPE_RGB_ALPHA,
                         PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
            png_write_info(png, info);
        }))
        failed();

    const std::size_t channels = shading == Shading::Height ? 2 : 4;
    std::vector<std::uint8_t> row(std::size_t{size.width} * channels);
    const std::uint32_t rows = bandRows(shading, size, bandBytes);
    std::unique_ptr<Band> band;
    for (std::uint32_t first = 0; first < size.height; first += rows) {
        band.reset();  // the band before lets go of its pixels first
        band = std::make_unique<Band>(shading, tiles, first, first + rows);
        fill(*band);
        if (band->tilesPut() < band->tilesInBand())
            throw std::runtime_error("the land tiles changed while the picture was drawn");
        for (std::uint32_t y = band->firstRow(); y < band->endRow(); ++y) {
            band->row(y, row.data());
            png_bytep bytes = row.data();
            if (!pngCall(png, [&] { png_write_row(png, bytes); }))
                failed();
        }
    }
    if (!pngCall(png, [&] { png_write_end(png, info); }))
        failed();
}

std::string encodePng(Shading shading, std::uint64_t tiles, const FillBand& fill, std::size_t bandBytes)
{
    std::string bytes;
    encodePng(shading, tiles, fill, [&bytes](std::string_view piece) { bytes.append(piece); }, bandBytes);
    return bytes;
}

void writePng(const std::string& path, Shading shading, std::uint64_t tiles, const FillBand& fill,
              std::size_t bandBytes)
{
    fileio::replaceFileWith(path, [&](const fileio::ByteSink& sink) {
        // libpng hands on a few KB at a time (and chunk headers of a few bytes): they go to
        // the file in larger writes.
        constexpr std::size_t bufferBytes = std::size_t{1} << 20;
        std::string buffer;
        buffer.reserve(bufferBytes);
        encodePng(
            shading, tiles, fill,
            [&](std::string_view piece) {
                if (buffer.size() + piece.size() > bufferBytes) {
                    sink(buffer);
                    buffer.clear();
                }
                if (piece.size() >= bufferBytes)
                    sink(piece);
                else
                    buffer.append(piece);
            },
            bandBytes);
        if (!buffer.empty())
            sink(buffer);
    });
}

}  // namespace picture
