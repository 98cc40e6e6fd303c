#include "png_writer.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <stdexcept>

namespace tavro {

namespace {

constexpr int COMPRESSION_LEVEL = 6;
constexpr std::uint8_t FILTER_UP = 2;
constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

void put_u32(std::vector<std::uint8_t> &out, std::uint32_t v)
{
    out.push_back(static_cast<std::uint8_t>(v >> 24));
    out.push_back(static_cast<std::uint8_t>(v >> 16));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

void put_chunk(std::vector<std::uint8_t> &out, const char type[4], const std::uint8_t *data,
               std::size_t size)
{
    put_u32(out, static_cast<std::uint32_t>(size));
    const std::size_t type_at = out.size();
    out.insert(out.end(), type, type + 4);
    out.insert(out.end(), data, data + size);
    const auto crc = libdeflate_crc32(0, out.data() + type_at, size + 4);
    put_u32(out, crc);
}

} // namespace

struct PngEncoder::Impl
{
    libdeflate_compressor *compressor = nullptr;
    std::vector<std::uint8_t> filtered;   // filter byte + RGB row, for every row
    std::vector<std::uint8_t> previous;   // RGB of the row above
    std::vector<std::uint8_t> current;    // RGB of this row
    std::vector<std::uint8_t> compressed; // zlib stream
    std::vector<std::uint8_t> png;

    Impl() : compressor(libdeflate_alloc_compressor(COMPRESSION_LEVEL))
    {
        if (compressor == nullptr)
            throw std::runtime_error("cannot allocate the PNG compressor");
    }
    ~Impl() { libdeflate_free_compressor(compressor); }
};

PngEncoder::PngEncoder() : impl_(std::make_unique<Impl>()) {}
PngEncoder::~PngEncoder() = default;

const std::vector<std::uint8_t> &PngEncoder::encode(const BgraImage &image)
{
    if (image.width <= 0 || image.height <= 0 || image.pixels == nullptr)
        throw std::runtime_error("empty image");
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    const std::size_t row_bytes = width * 3;
    if (image.stride < width * 4)
        throw std::runtime_error("image stride too small");

    Impl &d = *impl_;
    d.filtered.resize((row_bytes + 1) * height);
    d.previous.assign(row_bytes, 0);
    d.current.resize(row_bytes);

    // BGRA -> RGB and the "up" filter in one pass over the frame.
    std::uint8_t *dst = d.filtered.data();
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *src = image.pixels + y * image.stride;
        std::uint8_t *rgb = d.current.data();
        for (std::size_t x = 0; x < width; ++x) {
            rgb[3 * x] = src[4 * x + 2];
            rgb[3 * x + 1] = src[4 * x + 1];
            rgb[3 * x + 2] = src[4 * x];
        }
        *dst++ = FILTER_UP;
        const std::uint8_t *up = d.previous.data();
        for (std::size_t i = 0; i < row_bytes; ++i)
            dst[i] = static_cast<std::uint8_t>(rgb[i] - up[i]);
        dst += row_bytes;
        d.previous.swap(d.current);
    }

    const std::size_t bound = libdeflate_zlib_compress_bound(d.compressor, d.filtered.size());
    d.compressed.resize(bound);
    const std::size_t size = libdeflate_zlib_compress(d.compressor, d.filtered.data(),
                                                      d.filtered.size(), d.compressed.data(), bound);
    if (size == 0)
        throw std::runtime_error("PNG compression failed");

    d.png.clear();
    d.png.insert(d.png.end(), SIGNATURE.begin(), SIGNATURE.end());
    std::vector<std::uint8_t> ihdr;
    put_u32(ihdr, static_cast<std::uint32_t>(width));
    put_u32(ihdr, static_cast<std::uint32_t>(height));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0}); // 8-bit, truecolour, deflate, adaptive, none
    put_chunk(d.png, "IHDR", ihdr.data(), ihdr.size());
    put_chunk(d.png, "IDAT", d.compressed.data(), size);
    put_chunk(d.png, "IEND", nullptr, 0);
    return d.png;
}

} // namespace tavro
