/*
 * Turns the bytes of a PNG into 8-bit RGB rows in two stages. The first walks the chunks, checks
 * their checksums, takes the header and palette and joins the compressed data. The second inflates
 * that data in one call, undoes the row filters in place and converts pixel by pixel. The size
 * limits are tested before the large buffers are reserved, so the order of the checks matters. A
 * refusal at either stage returns a short reason instead of a partial image.
 */
#include "png_decode.h"

#include <libdeflate.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <memory>

namespace tavro::service {

namespace {

constexpr std::array<std::uint8_t, 8> SIGNATURE = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};

// Reads big-endian, the byte order of PNG; the caller makes sure that four bytes are there.
std::uint32_t read_u32(const std::uint8_t *p)
{
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

struct DecompressorDeleter
{
    void operator()(libdeflate_decompressor *d) const { libdeflate_free_decompressor(d); }
};

struct Header
{
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    unsigned depth = 0;
    unsigned colour = 0;
    unsigned channels = 0;
};

// Samples per pixel; 0 marks an unknown colour type, which decode_png refuses before the count is
// used.
unsigned channels_of(unsigned colour)
{
    switch (colour) {
    case 0:
        return 1; // grey
    case 2:
        return 3; // RGB
    case 3:
        return 1; // palette index
    case 4:
        return 2; // grey, alpha
    case 6:
        return 4; // RGB, alpha
    default:
        return 0;
    }
}

// The default branch relies on channels_of having ruled out unknown colour types first; on its own
// it would accept them at 8 or 16 bits.
bool depth_allowed(unsigned colour, unsigned depth)
{
    switch (colour) {
    case 0:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 16;
    case 3:
        return depth == 1 || depth == 2 || depth == 4 || depth == 8;
    default:
        return depth == 8 || depth == 16;
    }
}

// Picks the neighbour (a left, b above, c above left) nearest to a + b - c, with ties going to a,
// then b. For a=10, b=20, c=12 the estimate is 18, the distances are 8, 2 and 6, and b is
// returned.
std::uint8_t paeth(std::uint8_t a, std::uint8_t b, std::uint8_t c)
{
    const int p = int{a} + int{b} - int{c};
    const int pa = p > a ? p - a : a - p;
    const int pb = p > b ? p - b : b - p;
    const int pc = p > c ? p - c : c - p;
    if (pa <= pb && pa <= pc)
        return a;
    return pb <= pc ? b : c;
}

// Undoes the per-row filters in place; `data` holds each row behind its filter byte.
bool unfilter(std::vector<std::uint8_t> &data, std::size_t rows, std::size_t row_bytes,
              std::size_t bpp)
{
    const std::size_t stride = row_bytes + 1;
    for (std::size_t y = 0; y < rows; ++y) {
        // Points past the filter byte, so row[-1] is the filter and the indexes below count pixel
        // bytes only.
        std::uint8_t *row = data.data() + y * stride + 1;
        const std::uint8_t *prior = y > 0 ? data.data() + (y - 1) * stride + 1 : nullptr;
        const std::uint8_t filter = row[-1];
        for (std::size_t i = 0; i < row_bytes; ++i) {
            // The left and upper neighbours are read after they were restored, so rows must go top
            // to bottom and bytes left to right. Neighbours outside the image count as 0.
            const std::uint8_t a = i >= bpp ? row[i - bpp] : 0;
            const std::uint8_t b = prior ? prior[i] : 0;
            const std::uint8_t c = (prior && i >= bpp) ? prior[i - bpp] : 0;
            switch (filter) {
            case 0:
                break;
            case 1:
                row[i] = static_cast<std::uint8_t>(row[i] + a);
                break;
            case 2:
                row[i] = static_cast<std::uint8_t>(row[i] + b);
                break;
            case 3:
                // The sum is taken in unsigned so its ninth bit survives the halving: 200 and 101
                // give 150. Only the final addition wraps to a byte.
                row[i] = static_cast<std::uint8_t>(row[i] + ((unsigned{a} + unsigned{b}) >> 1));
                break;
            case 4:
                row[i] = static_cast<std::uint8_t>(row[i] + paeth(a, b, c));
                break;
            default:
                return false;
            }
        }
    }
    return true;
}

// Sample `i` of a row as an 8-bit value (palette indexes unscaled).
std::uint8_t sample(const std::uint8_t *row, std::size_t i, unsigned depth, bool scale)
{
    if (depth == 8)
        return row[i];
    if (depth == 16)
        return row[2 * i];
    // Small samples are packed from the high bits down. Sample 5 at depth 2 starts at bit 10, so
    // byte 1 is shifted right by 4; a value of 2 then scales to 2 * 255 / 3 = 170.
    const std::size_t bit = i * depth;
    const unsigned mask = (1u << depth) - 1;
    const unsigned v = (row[bit / 8] >> (8 - depth - bit % 8)) & mask;
    return static_cast<std::uint8_t>(scale ? v * 255 / mask : v);
}

} // namespace

std::variant<RgbImage, std::string> decode_png(std::string_view bytes)
{
    const auto *p = reinterpret_cast<const std::uint8_t *>(bytes.data());
    const std::size_t size = bytes.size();
    if (size < SIGNATURE.size() || std::memcmp(p, SIGNATURE.data(), SIGNATURE.size()) != 0)
        return std::string("no PNG signature");

    Header h;
    bool have_header = false;
    bool ended = false;
    std::vector<std::uint8_t> palette;
    std::vector<std::uint8_t> compressed;

    std::size_t pos = SIGNATURE.size();
    while (!ended) {
        // A chunk takes 12 bytes besides its data: length, type and checksum. Since pos never
        // passes size, the subtraction cannot wrap.
        if (size - pos < 12)
            return std::string("truncated PNG");
        const std::uint32_t length = read_u32(p + pos);
        if (length > 0x7fffffffu || size - pos - 12 < length)
            return std::string("truncated PNG");
        const std::uint8_t *type = p + pos + 4;
        const std::uint8_t *data = type + 4;
        const std::uint32_t crc = read_u32(data + length);
        // The checksum covers the type and the data but not the length field, hence the start at
        // type and the 4 extra bytes.
        if (libdeflate_crc32(0, type, length + 4) != crc)
            return std::string("bad chunk checksum");
        const std::string_view name(reinterpret_cast<const char *>(type), 4);
        pos += 12 + std::size_t{length};

        if (!have_header && name != "IHDR")
            return std::string("first chunk is not IHDR");
        if (name == "IHDR") {
            if (have_header || length != 13)
                return std::string("bad IHDR");
            h.width = read_u32(data);
            h.height = read_u32(data + 4);
            h.depth = data[8];
            h.colour = data[9];
            h.channels = channels_of(h.colour);
            if (h.width == 0 || h.height == 0 || h.width > 0x7fffffffu || h.height > 0x7fffffffu)
                return std::string("bad image size");
            if (h.channels == 0 || !depth_allowed(h.colour, h.depth))
                return std::string("bad colour type or bit depth");
            if (data[10] != 0 || data[11] != 0)
                return std::string("unknown compression or filter method");
            if (data[12] != 0)
                return std::string("interlaced PNG is not supported");
            // Multiplied in 64 bits, because two 31-bit sides would overflow 32.
            if (std::uint64_t{h.width} * h.height > MAX_PIXELS)
                return std::string("image too large");
            have_header = true;
        } else if (name == "PLTE") {
            if (length % 3 != 0 || length == 0 || length > 768)
                return std::string("bad palette");
            palette.assign(data, data + length);
        } else if (name == "IDAT") {
            if (compressed.size() + length > MAX_INFLATED_BYTES)
                return std::string("image too large");
            // The IDAT chunks together form one zlib stream that may be split anywhere, so they
            // are joined before inflating.
            compressed.insert(compressed.end(), data, data + length);
        } else if (name == "IEND") {
            ended = true;
        }
    }
    if (compressed.empty())
        return std::string("no image data");
    if (h.colour == 3 && palette.empty())
        return std::string("palette image without palette");

    const std::uint64_t bits_per_pixel = std::uint64_t{h.channels} * h.depth;
    // Rows are padded to whole bytes: 10 pixels of 1 bit need (10 + 7) / 8 = 2 bytes.
    const std::uint64_t row_bytes = (h.width * bits_per_pixel + 7) / 8;
    const std::uint64_t raw_size = h.height * (row_bytes + 1);
    // Needed besides the pixel limit, since deep samples take more room: 5000 x 5000 at 16-bit
    // RGBA passes with 25 million pixels but needs 200,005,000 bytes and is refused here.
    if (raw_size > MAX_INFLATED_BYTES)
        return std::string("image too large");
    if (raw_size / MAX_DEFLATE_RATIO > compressed.size())
        return std::string("image data does not inflate to the image size");

    std::vector<std::uint8_t> raw(raw_size);
    std::unique_ptr<libdeflate_decompressor, DecompressorDeleter> inflater(
        libdeflate_alloc_decompressor());
    if (!inflater)
        return std::string("out of memory");
    std::size_t produced = 0;
    const auto result = libdeflate_zlib_decompress(
        inflater.get(), compressed.data(), compressed.size(), raw.data(), raw.size(), &produced);
    // Asking for the produced size makes libdeflate report success on short output too, so the
    // size is compared as well.
    if (result != LIBDEFLATE_SUCCESS || produced != raw.size())
        return std::string("image data does not inflate to the image size");

    // The filters work on whole bytes; below 8 bits per pixel the left neighbour is simply the
    // previous byte.
    const std::size_t filter_bpp = std::max<std::size_t>(1, bits_per_pixel / 8);
    if (!unfilter(raw, h.height, row_bytes, filter_bpp))
        return std::string("unknown row filter");

    RgbImage image;
    image.width = h.width;
    image.height = h.height;
    image.pixels.resize(std::size_t{h.width} * h.height * 3);
    const std::size_t colours = palette.size() / 3;
    for (std::size_t y = 0; y < h.height; ++y) {
        const std::uint8_t *row = raw.data() + y * (row_bytes + 1) + 1;
        std::uint8_t *out = image.pixels.data() + y * std::size_t{h.width} * 3;
        for (std::size_t x = 0; x < h.width; ++x, out += 3) {
            // Stepping by the channel count passes over alpha samples, which are never read.
            const std::size_t s = x * h.channels;
            switch (h.colour) {
            case 2:
            case 6:
                out[0] = sample(row, s, h.depth, true);
                out[1] = sample(row, s + 1, h.depth, true);
                out[2] = sample(row, s + 2, h.depth, true);
                break;
            case 3: {
                // Left unscaled because it is an index, and checked because the depth may allow
                // more values than the palette has: 2 bits reach 3 even with three entries.
                const std::size_t index = sample(row, s, h.depth, false);
                if (index >= colours)
                    return std::string("palette index out of range");
                std::memcpy(out, palette.data() + index * 3, 3);
                break;
            }
            default: // grey, with or without alpha
                out[0] = out[1] = out[2] = sample(row, s, h.depth, true);
                break;
            }
        }
    }
    return image;
}

} // namespace tavro::service
