#include "png_writer.h"

#include <libdeflate.h>

#include <array>
#include <cstring>
#include <stdexcept>

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define TAVRO_PNG_SSSE3 1
#endif

namespace tavro {

namespace {

// libdeflate level 5 with the "up" filter: on charts, files smaller than zlib level 6
// with adaptive filters (the usual default) in a fraction of the time. Level 6 costs
// about a tenth more time for 0.2 % smaller files; level 4 gives larger files than zlib.
constexpr int COMPRESSION_LEVEL = 5;
constexpr std::uint8_t FILTER_UP = 2;
constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
// The vector row filter stores 16 bytes where it fills 12.
constexpr std::size_t ROW_SLACK = 4;

// One filtered row: RGB of `row` minus RGB of `above`, byte by byte, from BGRA pixels.
using UpRowFunction = void (*)(const std::uint8_t *row, const std::uint8_t *above,
                               std::uint8_t *out, std::size_t width);

void up_row_plain(const std::uint8_t *row, const std::uint8_t *above, std::uint8_t *out,
                  std::size_t width)
{
    for (std::size_t x = 0; x < width; ++x) {
        out[3 * x] = static_cast<std::uint8_t>(row[4 * x + 2] - above[4 * x + 2]);
        out[3 * x + 1] = static_cast<std::uint8_t>(row[4 * x + 1] - above[4 * x + 1]);
        out[3 * x + 2] = static_cast<std::uint8_t>(row[4 * x] - above[4 * x]);
    }
}

#ifdef TAVRO_PNG_SSSE3
// Four pixels at a time: subtract, then one shuffle drops the fourth bytes and swaps
// blue and red. Writes up to ROW_SLACK bytes past the row, which the next row or the
// buffer's slack takes.
__attribute__((target("ssse3"))) void up_row_ssse3(const std::uint8_t *row,
                                                   const std::uint8_t *above, std::uint8_t *out,
                                                   std::size_t width)
{
    const __m128i to_rgb = _mm_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1);
    std::size_t x = 0;
    for (; x + 4 <= width; x += 4) {
        const __m128i now = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + 4 * x));
        const __m128i up = _mm_loadu_si128(reinterpret_cast<const __m128i *>(above + 4 * x));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + 3 * x),
                         _mm_shuffle_epi8(_mm_sub_epi8(now, up), to_rgb));
    }
    up_row_plain(row + 4 * x, above + 4 * x, out + 3 * x, width - x);
}
#endif

UpRowFunction best_up_row()
{
#ifdef TAVRO_PNG_SSSE3
    if (__builtin_cpu_supports("ssse3")) {
        return up_row_ssse3;
    }
#endif
    return up_row_plain;
}

void put_u32(std::uint8_t *at, std::uint32_t v)
{
    at[0] = static_cast<std::uint8_t>(v >> 24);
    at[1] = static_cast<std::uint8_t>(v >> 16);
    at[2] = static_cast<std::uint8_t>(v >> 8);
    at[3] = static_cast<std::uint8_t>(v);
}

// Length, type, data, CRC of type and data; `out` has room for all of it.
std::uint8_t *put_chunk(std::uint8_t *out, const char type[4], const std::uint8_t *data,
                        std::size_t size)
{
    put_u32(out, static_cast<std::uint32_t>(size));
    std::memcpy(out + 4, type, 4);
    if (size > 0) {
        std::memcpy(out + 8, data, size);
    }
    put_u32(out + 8 + size, libdeflate_crc32(0, out + 4, size + 4));
    return out + 12 + size;
}

} // namespace

struct PngEncoder::Impl
{
    libdeflate_compressor *compressor = nullptr;
    UpRowFunction up_row = best_up_row();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t filtered_size = 0;        // 0: nothing converted yet
    std::vector<std::uint8_t> filtered;   // filter byte + RGB row, for every row
    std::vector<std::uint8_t> zero_row;   // the row above the first one
    std::vector<std::uint8_t> compressed; // the zlib stream
    std::vector<std::uint8_t> png;

    Impl()
        : compressor(libdeflate_alloc_compressor(COMPRESSION_LEVEL))
    {
        if (compressor == nullptr) {
            throw std::runtime_error("cannot allocate the PNG compressor");
        }
    }
    ~Impl() { libdeflate_free_compressor(compressor); }
    Impl(const Impl &) = delete;
    Impl &operator=(const Impl &) = delete;
};

PngEncoder::PngEncoder()
    : impl_(std::make_unique<Impl>())
{}
PngEncoder::~PngEncoder() = default;

const std::vector<std::uint8_t> &PngEncoder::encode(const BgraImage &image)
{
    convert(image);
    return compress();
}

void PngEncoder::convert(const BgraImage &image)
{
    Impl &d = *impl_;
    d.filtered_size = 0;
    // A PNG side holds 31 bits; the grabber never gives more than 32768.
    if (image.width <= 0 || image.height <= 0 || image.width > 0x7fffffff / 4 ||
        image.pixels == nullptr) {
        throw std::runtime_error("empty image");
    }
    const auto width = static_cast<std::size_t>(image.width);
    const auto height = static_cast<std::size_t>(image.height);
    if (image.stride < width * 4) {
        throw std::runtime_error("image stride too small");
    }

    const std::size_t row_bytes = 1 + width * 3;
    d.filtered.resize(row_bytes * height + ROW_SLACK);
    d.zero_row.assign(width * 4, 0);

    const std::uint8_t *above = d.zero_row.data();
    std::uint8_t *out = d.filtered.data();
    for (std::size_t y = 0; y < height; ++y, out += row_bytes) {
        const std::uint8_t *row = image.pixels + y * image.stride;
        out[0] = FILTER_UP;
        d.up_row(row, above, out + 1, width);
        above = row;
    }
    d.width = static_cast<std::uint32_t>(width);
    d.height = static_cast<std::uint32_t>(height);
    d.filtered_size = row_bytes * height;
}

const std::vector<std::uint8_t> &PngEncoder::compress()
{
    Impl &d = *impl_;
    if (d.filtered_size == 0) {
        throw std::runtime_error("no image to compress");
    }

    // The bound stays the same from frame to frame, so this resize costs nothing after
    // the first frame; the PNG itself is small.
    const std::size_t bound = libdeflate_zlib_compress_bound(d.compressor, d.filtered_size);
    d.compressed.resize(bound);
    const std::size_t size = libdeflate_zlib_compress(d.compressor, d.filtered.data(),
                                                      d.filtered_size, d.compressed.data(), bound);
    d.filtered_size = 0;
    if (size == 0) {
        throw std::runtime_error("PNG compression failed");
    }

    std::array<std::uint8_t, 13> ihdr{};
    put_u32(ihdr.data(), d.width);
    put_u32(ihdr.data() + 4, d.height);
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // truecolour, no alpha
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering, one filter byte a row
    ihdr[12] = 0; // not interlaced
    d.png.resize(SIGNATURE.size() + (12 + ihdr.size()) + (12 + size) + 12);
    std::uint8_t *out = d.png.data();
    std::memcpy(out, SIGNATURE.data(), SIGNATURE.size());
    out = put_chunk(out + SIGNATURE.size(), "IHDR", ihdr.data(), ihdr.size());
    out = put_chunk(out, "IDAT", d.compressed.data(), size);
    put_chunk(out, "IEND", nullptr, 0);
    return d.png;
}

} // namespace tavro
