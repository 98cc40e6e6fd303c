// The PNG encoder over a run of frames, as a capture run feeds it: every PNG is read back by
// zlib (which checks the stream ends where it must and its checksum) and its pixels are
// compared byte for byte with the frame's. Large frames are cut into pieces that are kept
// while their rows stand, so what matters is the sequence: sizes, strides, rows changed
// here and there, noise, starting over, refused frames in between.
//
// Input, read byte by byte (zeros once it runs out), up to MAX_FRAMES frames:
//   per frame one action byte, then what it asks for:
//     bit 0: a new size: a width byte (an index into WIDTHS), a height byte (HEIGHT_KINDS)
//            and a content byte (flat, chart-like or noise, and the fourth bytes' junk)
//     bit 1: a new stride: a byte of padding
//     bit 2: start over before the frame; bit 3: start over between conversion and
//            compression
//     bit 4: a refused call first (a frame of no width, or compression with nothing
//            converted); bit 5: the frame is converted, then a second change is made and
//            it is converted again before compression
//     bits 6-7: how many changes the frame gets (each: a kind byte and two place bytes)
#include "fuzz_support.h"
#include "png_writer.h"

#include <zlib.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <vector>

using fuzz_support::expect;

// The byte loops that draw frames and compare pixels tell the fuzzer nothing about the
// encoder and, traced, took nine tenths of its time.
#if defined(__clang__)
#define NOT_TRACED __attribute__((no_sanitize("coverage")))
#else
#define NOT_TRACED
#endif

namespace {

constexpr int MAX_FRAMES = 5;
// The encoder's own sizes (png_writer.cpp), so frames fall on either side of them: frames
// of this many filtered bytes are cut into pieces of about PIECE_BYTES.
constexpr std::size_t PIECEWISE_FRAME_BYTES = 2 * 1024 * 1024;
constexpr std::size_t PIECE_BYTES = 256 * 1024;

// Every remainder of the width by 4 (the row filter works four pixels at a time), a
// screen's widths, and rows that are a piece each (from 87381 pixels).
constexpr std::array<int, 16> WIDTHS = {1,   2,    3,    4,    5,    7,    8,     13,
                                        640, 1919, 1920, 1921, 1923, 2480, 87381, 100000};

class Input
{
public:
    Input(const std::uint8_t *data, std::size_t size)
        : data_(data)
        , size_(size)
    {}
    unsigned byte() { return at_ < size_ ? data_[at_++] : 0; }
    bool done() const { return at_ >= size_; }

private:
    const std::uint8_t *data_;
    std::size_t size_;
    std::size_t at_ = 0;
};

std::size_t row_bytes(int width)
{
    return 1 + std::size_t(width) * 3;
}

std::size_t rows_per_piece(int width)
{
    return std::max<std::size_t>(1, PIECE_BYTES / row_bytes(width));
}

// Heights around the encoder's sizes: just below and at the rows that make a frame
// piecewise, a last piece of one row, whole pieces only, a screen, a few rows.
int height_for(int width, unsigned kind)
{
    const std::size_t threshold = (PIECEWISE_FRAME_BYTES + row_bytes(width) - 1) / row_bytes(width);
    const std::size_t per_piece = rows_per_piece(width);
    const std::size_t pieces = (threshold + per_piece - 1) / per_piece;
    std::size_t height = 0;
    switch (kind % 8) {
    case 0:
        height = threshold - 1;
        break;
    case 1:
        height = threshold;
        break;
    case 2:
        height = threshold + 1 + kind / 8 % 8;
        break;
    case 3:
        height = pieces * per_piece + 1;
        break;
    case 4:
        height = (pieces + 1) * per_piece;
        break;
    case 5:
        height = width == 1920 ? 1080 : threshold + per_piece / 2;
        break;
    case 6:
        height = 1 + kind / 8;
        break;
    default:
        height = pieces * per_piece - 1;
        break;
    }
    return static_cast<int>(std::max<std::size_t>(height, 1));
}

struct Frame
{
    int width = 0;
    int height = 0;
    std::size_t stride = 0;
    std::vector<std::uint8_t> pixels;
    std::uint64_t noise = 0x9e3779b97f4a7c15u;

    tavro::BgraImage image() const { return {width, height, stride, pixels.data()}; }
    std::uint8_t *row(std::size_t y) { return pixels.data() + y * stride; }

    std::uint64_t next()
    {
        noise ^= noise << 13;
        noise ^= noise >> 7;
        noise ^= noise << 17;
        return noise;
    }
    NOT_TRACED void fill_noise(std::uint8_t *at, std::size_t bytes)
    {
        for (; bytes >= 8; bytes -= 8, at += 8) {
            const std::uint64_t v = next();
            std::memcpy(at, &v, 8);
        }
        for (; bytes > 0; --bytes) {
            *at++ = static_cast<std::uint8_t>(next());
        }
    }
};

NOT_TRACED void draw(Frame &f, unsigned content)
{
    const std::size_t bytes = std::size_t(f.width) * 4;
    switch (content % 3) {
    case 0: // one colour
        for (int y = 0; y < f.height; ++y) {
            std::uint8_t *p = f.row(y);
            for (std::size_t i = 0; i < bytes; i += 4) {
                p[i] = 34, p[i + 1] = 23, p[i + 2] = 19, p[i + 3] = 0;
            }
        }
        break;
    case 1: // a grid with candles, as a chart
        for (int y = 0; y < f.height; ++y) {
            std::uint8_t *p = f.row(y);
            for (int x = 0; x < f.width; ++x, p += 4) {
                const bool grid = x % 64 == 0 || y % 48 == 0;
                const bool candle = x % 12 < 7 && (x / 12 * 37 + 11) % 97 < y % 97;
                p[0] = grid ? 57 : candle ? 80 : 34;
                p[1] = grid ? 46 : candle ? 175 : 23;
                p[2] = grid ? 42 : candle ? 38 : 19;
                p[3] = 255;
            }
        }
        break;
    default: // noise: nothing to compress
        for (int y = 0; y < f.height; ++y) {
            f.fill_noise(f.row(y), bytes);
        }
        break;
    }
    if (content / 3 % 2 == 1) {
        // Junk in the fourth bytes, which must not reach the PNG.
        for (int y = 0; y < f.height; ++y) {
            std::uint8_t *p = f.row(y);
            for (std::size_t i = 3; i < bytes; i += 4) {
                p[i] = static_cast<std::uint8_t>(f.next());
            }
        }
    }
}

void new_stride(Frame &f, std::size_t padding)
{
    const std::size_t stride = std::size_t(f.width) * 4 + padding;
    std::vector<std::uint8_t> moved(stride * std::size_t(f.height), 0xa5);
    for (int y = 0; y < f.height; ++y) {
        std::memcpy(moved.data() + y * stride, f.row(y), std::size_t(f.width) * 4);
    }
    f.pixels = std::move(moved);
    f.stride = stride;
}

// One change to the frame: rows near a piece's edge, anywhere, or the first and last.
NOT_TRACED void change(Frame &f, Input &in)
{
    const unsigned kind = in.byte();
    const unsigned a = in.byte();
    const unsigned b = in.byte();
    const std::size_t height = std::size_t(f.height);
    const std::size_t per_piece = rows_per_piece(f.width);
    std::size_t y = 0;
    switch (kind / 8 % 4) {
    case 0: // around where a piece ends: the last rows of one, the first of the next
        y = (a % (height / per_piece + 1)) * per_piece + b % 5;
        y = y >= 2 ? y - 2 : 0;
        break;
    case 1:
        y = (a << 8 | b) % height;
        break;
    case 2:
        y = 0;
        break;
    default:
        y = height - 1;
        break;
    }
    y = std::min(y, height - 1);
    const std::size_t rows = std::min<std::size_t>(1 + kind / 32, height - y);
    const std::size_t bytes = std::size_t(f.width) * 4;
    for (std::size_t r = y; r < y + rows; ++r) {
        std::uint8_t *p = f.row(r);
        switch (kind % 8) {
        case 0:
            f.fill_noise(p, bytes);
            break;
        case 1:
            std::memset(p, static_cast<int>(a), bytes);
            break;
        case 2:
            p[bytes - 2] ^= static_cast<std::uint8_t>(1 + b);
            break; // the last red byte
        case 3:
            p[bytes - 1] ^= static_cast<std::uint8_t>(1 + b);
            break; // the last fourth byte
        case 4:
            p[0] ^= static_cast<std::uint8_t>(1 + a);
            break; // the first blue byte
        case 5:
            p[(a * 4 + 1) % bytes] ^= 0x40;
            break; // one green byte
        case 6:    // fourth bytes only
            for (std::size_t i = 3; i < bytes; i += 4) {
                p[i] ^= 0x5a;
            }
            break;
        default: // a line across the row, as the bid line
            for (std::size_t i = 0; i + 2 < bytes; i += 4) {
                p[i] = static_cast<std::uint8_t>(a), p[i + 1] = static_cast<std::uint8_t>(b);
                p[i + 2] = 200;
            }
            break;
        }
    }
}

std::uint32_t be32(const std::uint8_t *p)
{
    return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

// The rows of the PNG, up-filtered, undone and held against the frame's red, green, blue.
NOT_TRACED bool rows_hold_frame(const std::vector<std::uint8_t> &rows, const Frame &f)
{
    const std::size_t rb = row_bytes(f.width);
    std::vector<std::uint8_t> above(rb - 1, 0);
    for (std::size_t y = 0; y < std::size_t(f.height); ++y) {
        const std::uint8_t *row = rows.data() + y * rb;
        if (row[0] != 2) {
            return false;
        }
        const std::uint8_t *p = f.pixels.data() + y * f.stride;
        bool same = true;
        for (std::size_t x = 0; x < std::size_t(f.width); ++x, p += 4) {
            std::uint8_t *rgb = above.data() + 3 * x;
            rgb[0] = static_cast<std::uint8_t>(rgb[0] + row[1 + 3 * x]);
            rgb[1] = static_cast<std::uint8_t>(rgb[1] + row[2 + 3 * x]);
            rgb[2] = static_cast<std::uint8_t>(rgb[2] + row[3 + 3 * x]);
            same &= rgb[0] == p[2] && rgb[1] == p[1] && rgb[2] == p[0];
        }
        if (!same) {
            return false;
        }
    }
    return true;
}

// The PNG read by zlib and held against the frame: the four chunks of an RGB PNG with their
// checksums, one zlib stream that ends exactly with the data, each row up-filtered, and
// every pixel the frame's red, green and blue.
void check_png(const std::vector<std::uint8_t> &png, const Frame &f)
{
    static constexpr std::uint8_t SIGNATURE[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    expect(png.size() >= 8 + 25 + 12 + 12 && std::memcmp(png.data(), SIGNATURE, 8) == 0,
           "the PNG starts with the signature");
    std::vector<std::array<char, 4>> kinds;
    const std::uint8_t *idat = nullptr;
    std::size_t idat_size = 0;
    std::size_t at = 8;
    while (at < png.size()) {
        expect(png.size() - at >= 12, "every chunk is whole");
        const std::uint32_t length = be32(png.data() + at);
        expect(length <= png.size() - at - 12, "every chunk is whole");
        const std::uint8_t *kind = png.data() + at + 4;
        expect(crc32(0, kind, length + 4) == be32(kind + 4 + length), "every chunk's CRC holds");
        kinds.push_back({char(kind[0]), char(kind[1]), char(kind[2]), char(kind[3])});
        if (std::memcmp(kind, "IHDR", 4) == 0) {
            const std::uint8_t *h = kind + 4;
            expect(length == 13 && be32(h) == std::uint32_t(f.width) &&
                       be32(h + 4) == std::uint32_t(f.height) && h[8] == 8 && h[9] == 2 &&
                       h[10] == 0 && h[11] == 0 && h[12] == 0,
                   "the header gives the frame's size, 8-bit RGB, not interlaced");
        }
        if (std::memcmp(kind, "IDAT", 4) == 0) {
            idat = kind + 4;
            idat_size = length;
        }
        at += 12 + length;
    }
    const std::vector<std::array<char, 4>> want = {
        {'I', 'H', 'D', 'R'}, {'I', 'D', 'A', 'T'}, {'I', 'E', 'N', 'D'}};
    expect(kinds == want, "the chunks are IHDR, one IDAT, IEND");

    const std::size_t rb = row_bytes(f.width);
    std::vector<std::uint8_t> rows(rb * std::size_t(f.height) + 1);
    z_stream z{};
    expect(inflateInit(&z) == Z_OK, "zlib starts");
    z.next_in = const_cast<Bytef *>(idat);
    z.avail_in = static_cast<uInt>(idat_size);
    z.next_out = rows.data();
    z.avail_out = static_cast<uInt>(rows.size());
    const int result = inflate(&z, Z_FINISH);
    const std::size_t made = z.total_out;
    const uInt left = z.avail_in;
    inflateEnd(&z);
    expect(result == Z_STREAM_END, "the IDAT is a whole zlib stream whose checksum holds");
    expect(left == 0, "nothing follows the zlib stream");
    expect(made == rb * std::size_t(f.height), "the stream holds every row");

    expect(rows_hold_frame(rows, f), "every row has the up filter and the frame's pixels");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Input in(data, size);
    tavro::PngEncoder encoder;
    Frame f;
    for (int n = 0; n < MAX_FRAMES && (n == 0 || !in.done()); ++n) {
        const unsigned action = in.byte();
        if (n == 0 || action & 1) {
            f.width = WIDTHS[in.byte() % WIDTHS.size()];
            f.height = height_for(f.width, in.byte());
            f.stride = std::size_t(f.width) * 4;
            f.pixels.assign(f.stride * std::size_t(f.height), 0);
            draw(f, in.byte());
        }
        if (action & 2) {
            new_stride(f, in.byte() % 64);
        }
        if (action & 4) {
            encoder.start_over();
        }
        if (action & 16) {
            bool refused = false;
            try {
                if (n % 2 == 0) {
                    encoder.encode({0, f.height, f.stride, f.pixels.data()});
                } else {
                    encoder.compress();
                }
            } catch (const std::runtime_error &) {
                refused = true;
            }
            expect(refused, "a frame of no width, or nothing converted, is refused");
        }
        for (unsigned c = 0; c < action >> 6; ++c) {
            change(f, in);
        }
        if (action & 32) {
            encoder.convert(f.image());
            change(f, in);
        }
        encoder.convert(f.image());
        if (action & 8) {
            encoder.start_over();
        }
        check_png(encoder.compress(), f);
    }
    return 0;
}
