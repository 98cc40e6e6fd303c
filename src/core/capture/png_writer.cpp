#include "png_writer.h"

#include "deflate_pieces.h"

#include <libdeflate.h>

#include <algorithm>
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
// What libdeflate writes for this level: deflate, a 32 KiB window, "fast" compression.
constexpr std::array<std::uint8_t, 2> ZLIB_HEADER = {0x78, 0x5e};
// Frames from this many filtered bytes (about 1920 x 360) are cut into pieces of about
// PIECE_BYTES, and only the pieces whose rows changed since the last frame are compressed
// again: on a live 1920 x 1080 chart a quarter of them. Each piece costs some bytes (its
// own code tables, no matches across its start): 1.1 % there with 24 pieces, 1.3 % with
// 32, 3 % with 64, which would be more than Pillow's.
constexpr std::size_t PIECEWISE_FRAME_BYTES = 2 * 1024 * 1024;
constexpr std::size_t PIECE_BYTES = 256 * 1024;
// The vector row filter stores 16 bytes where it fills 12.
constexpr std::size_t ROW_SLACK = 4;
// Where the IDAT chunk starts: after the signature and the IHDR chunk.
constexpr std::size_t IDAT_AT = SIGNATURE.size() + 12 + 13;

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

std::uint8_t *put_header(std::uint8_t *out, std::uint32_t width, std::uint32_t height)
{
    std::array<std::uint8_t, 13> ihdr{};
    put_u32(ihdr.data(), width);
    put_u32(ihdr.data() + 4, height);
    ihdr[8] = 8;  // bits per channel
    ihdr[9] = 2;  // truecolour, no alpha
    ihdr[10] = 0; // deflate
    ihdr[11] = 0; // adaptive filtering, one filter byte a row
    ihdr[12] = 0; // not interlaced
    std::memcpy(out, SIGNATURE.data(), SIGNATURE.size());
    return put_chunk(out + SIGNATURE.size(), "IHDR", ihdr.data(), ihdr.size());
}

// A stretch of rows compressed on its own, kept while its pixels and the row above them
// stay as they were.
struct Piece
{
    std::size_t first_row = 0;
    std::size_t rows = 0;
    bool stale = true;
    std::vector<std::uint8_t> deflate; // joinable raw deflate of its filtered rows
    std::uint32_t adler = 1;           // Adler-32 of its filtered rows
};

} // namespace

struct PngEncoder::Impl
{
    libdeflate_compressor *compressor = nullptr;
    UpRowFunction up_row = best_up_row();
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    std::size_t row_bytes = 0;            // filter byte + RGB
    bool converted = false;               // rows ready for compress()
    std::vector<std::uint8_t> filtered;   // filter byte + RGB row, for every row
    std::vector<std::uint8_t> zero_row;   // the row above the first one
    std::vector<std::uint8_t> compressed; // a whole frame's zlib stream, or one piece's
    std::vector<std::uint8_t> png;

    // Frames large enough to be cut into pieces; empty for a frame compressed whole.
    std::vector<Piece> pieces;
    std::vector<std::uint8_t> previous; // the last frame's BGRA rows, back to back
    std::vector<std::uint8_t> row_changed;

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

    void start_frame_size(const BgraImage &image);
    void filter_rows(const BgraImage &image, std::size_t first, std::size_t end);
    void mark_changes(const BgraImage &image);
    bool compress_pieces();
    void compress_whole();
    // The PNG around an IDAT of that size: start_png gives where its data goes, end_png
    // writes its checksum and the end chunk once the data is there.
    std::uint8_t *start_png(std::size_t idat_size);
    void end_png(std::size_t idat_size);
};

void PngEncoder::Impl::start_frame_size(const BgraImage &image)
{
    // Unset until every buffer has its new size: a failed allocation leaves no frame
    // size that the buffers do not hold.
    width = 0;
    height = 0;
    const auto new_width = static_cast<std::uint32_t>(image.width);
    const auto new_height = static_cast<std::uint32_t>(image.height);
    row_bytes = 1 + std::size_t{new_width} * 3;
    pieces.clear();
    previous.clear();
    filtered.resize(row_bytes * new_height + ROW_SLACK);
    zero_row.assign(std::size_t{new_width} * 4, 0);
    if (row_bytes * new_height < PIECEWISE_FRAME_BYTES) {
        // Small frames cost little and their pieces' overhead would show in the bytes.
        previous.shrink_to_fit();
    } else {
        previous.resize(std::size_t{new_width} * 4 * new_height);
        row_changed.assign(new_height, 1);
        const std::size_t rows_per_piece = std::max<std::size_t>(1, PIECE_BYTES / row_bytes);
        for (std::size_t first = 0; first < new_height; first += rows_per_piece) {
            Piece piece;
            piece.first_row = first;
            piece.rows = std::min<std::size_t>(rows_per_piece, new_height - first);
            pieces.push_back(std::move(piece));
        }
    }
    width = new_width;
    height = new_height;
}

void PngEncoder::Impl::filter_rows(const BgraImage &image, std::size_t first, std::size_t end)
{
    // What the vector filter writes past the last row would land on the next piece's first
    // row, which may be kept from an earlier frame and compressed again later.
    std::uint8_t *after = filtered.data() + end * row_bytes;
    std::array<std::uint8_t, ROW_SLACK> next_row_start{};
    std::memcpy(next_row_start.data(), after, ROW_SLACK);
    std::uint8_t *out = filtered.data() + first * row_bytes;
    for (std::size_t y = first; y < end; ++y, out += row_bytes) {
        const std::uint8_t *row = image.pixels + y * image.stride;
        out[0] = FILTER_UP;
        up_row(row, y == 0 ? zero_row.data() : row - image.stride, out + 1, width);
    }
    std::memcpy(after, next_row_start.data(), ROW_SLACK);
}

// Which rows differ from the last frame's, compared byte for byte; the last frame's copy
// takes the new rows.
void PngEncoder::Impl::mark_changes(const BgraImage &image)
{
    const std::size_t bytes = std::size_t{width} * 4;
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *row = image.pixels + y * image.stride;
        std::uint8_t *kept = previous.data() + y * bytes;
        row_changed[y] = std::memcmp(row, kept, bytes) != 0;
        if (row_changed[y]) {
            std::memcpy(kept, row, bytes);
        }
    }
}

// Compresses the stale pieces; false when a piece cannot be joined to the others.
bool PngEncoder::Impl::compress_pieces()
{
    for (Piece &piece : pieces) {
        if (!piece.stale) {
            continue;
        }
        const std::uint8_t *data = filtered.data() + piece.first_row * row_bytes;
        const std::size_t size = piece.rows * row_bytes;
        const std::size_t bound = libdeflate_deflate_compress_bound(compressor, size);
        if (compressed.size() < bound) {
            compressed.resize(bound);
        }
        const std::size_t made =
            libdeflate_deflate_compress(compressor, data, size, compressed.data(), bound);
        piece.deflate.assign(compressed.begin(),
                             compressed.begin() + static_cast<std::ptrdiff_t>(made));
        if (made == 0 || !make_joinable(piece.deflate)) {
            return false;
        }
        piece.adler = libdeflate_adler32(1, data, size);
        piece.stale = false;
    }
    return true;
}

void PngEncoder::Impl::compress_whole()
{
    const std::size_t size = row_bytes * height;
    const std::size_t bound = libdeflate_zlib_compress_bound(compressor, size);
    // The bound stays the same from frame to frame, so this resize costs nothing after
    // the first frame.
    if (compressed.size() < bound) {
        compressed.resize(bound);
    }
    const std::size_t made =
        libdeflate_zlib_compress(compressor, filtered.data(), size, compressed.data(), bound);
    if (made == 0) {
        throw std::runtime_error("PNG compression failed");
    }
    std::memcpy(start_png(made), compressed.data(), made);
    end_png(made);
}

std::uint8_t *PngEncoder::Impl::start_png(std::size_t idat_size)
{
    png.resize(IDAT_AT + (12 + idat_size) + 12);
    std::uint8_t *out = put_header(png.data(), width, height);
    put_u32(out, static_cast<std::uint32_t>(idat_size));
    std::memcpy(out + 4, "IDAT", 4);
    return out + 8;
}

void PngEncoder::Impl::end_png(std::size_t idat_size)
{
    std::uint8_t *idat = png.data() + IDAT_AT;
    put_u32(idat + 8 + idat_size, libdeflate_crc32(0, idat + 4, idat_size + 4));
    put_chunk(idat + 12 + idat_size, "IEND", nullptr, 0);
}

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
    d.converted = false;
    // A PNG side holds 31 bits; the grabber never gives more than 32768.
    if (image.width <= 0 || image.height <= 0 || image.width > 0x7fffffff / 4 ||
        image.pixels == nullptr) {
        throw std::runtime_error("empty image");
    }
    if (image.stride < static_cast<std::size_t>(image.width) * 4) {
        throw std::runtime_error("image stride too small");
    }

    const bool same_size = static_cast<std::uint32_t>(image.width) == d.width &&
                           static_cast<std::uint32_t>(image.height) == d.height;
    if (!same_size || d.pieces.empty()) {
        if (!same_size) {
            d.start_frame_size(image);
        }
        for (Piece &piece : d.pieces) {
            piece.stale = true;
        }
        if (!d.previous.empty()) {
            d.mark_changes(image);
        }
        d.filter_rows(image, 0, d.height);
        d.converted = true;
        return;
    }
    d.mark_changes(image);
    for (Piece &piece : d.pieces) {
        // The up filter reads the row above a piece's first row too.
        const std::size_t from = piece.first_row == 0 ? 0 : piece.first_row - 1;
        const std::size_t end = piece.first_row + piece.rows;
        const std::uint8_t *changed = d.row_changed.data();
        if (piece.stale || std::find(changed + from, changed + end, 1) != changed + end) {
            piece.stale = true;
            d.filter_rows(image, piece.first_row, end);
        }
    }
    d.converted = true;
}

void PngEncoder::start_over()
{
    for (Piece &piece : impl_->pieces) {
        piece.stale = true;
    }
}

const std::vector<std::uint8_t> &PngEncoder::compress()
{
    Impl &d = *impl_;
    if (!d.converted) {
        throw std::runtime_error("no image to compress");
    }
    d.converted = false;
    if (d.pieces.empty()) {
        d.compress_whole();
        return d.png;
    }
    if (!d.compress_pieces()) {
        // Never seen: the whole frame as one stream, and every piece anew next time.
        for (Piece &piece : d.pieces) {
            piece.stale = true;
        }
        d.compress_whole();
        return d.png;
    }
    std::size_t idat_size = ZLIB_HEADER.size() + sizeof(DEFLATE_END) + 4;
    for (const Piece &piece : d.pieces) {
        idat_size += piece.deflate.size();
    }
    std::uint8_t *out = std::copy(ZLIB_HEADER.begin(), ZLIB_HEADER.end(), d.start_png(idat_size));
    std::uint32_t adler = 1;
    for (const Piece &piece : d.pieces) {
        out = std::copy(piece.deflate.begin(), piece.deflate.end(), out);
        adler = adler32_combine(adler, piece.adler, piece.rows * d.row_bytes);
    }
    out = std::copy(std::begin(DEFLATE_END), std::end(DEFLATE_END), out);
    put_u32(out, adler);
    d.end_png(idat_size);
    return d.png;
}

} // namespace tavro
