// The PNG encoder checked by an independent decoder (Pillow, which also verifies the
// chunk CRCs and the zlib checksum): the decoded RGB equals the frame's pixels.
#include "png_writer.h"

#include "child_process.h"
#include "temp_dir.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Owns the pixels of a test picture. image() only points into bytes, so the Frame must outlive the
// view and bytes must not be resized meanwhile.
struct Frame
{
    int width;
    int height;
    std::size_t stride;
    std::vector<std::uint8_t> bytes;

    tavro::BgraImage image() const { return {width, height, stride, bytes.data()}; }
};

// A chart-like frame: flat background, grid lines, noisy "candles"; the fourth byte
// holds junk that must not reach the PNG.
Frame make_frame(int width, int height, std::size_t padding, unsigned seed)
{
    // The stride counts bytes: width 32 with padding 12 gives 140. The loop below writes only the
    // first width * 4 bytes of a row, so the padding keeps 0xEE and would show up if it were
    // encoded.
    Frame f{width, height, static_cast<std::size_t>(width) * 4 + padding, {}};
    f.bytes.assign(f.stride * static_cast<std::size_t>(height), 0xEE);
    unsigned state = seed;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = f.bytes.data() + y * f.stride + x * 4;
            // Unsigned arithmetic wraps, so a seed gives the same frame on every run. The state
            // advances for flat pixels too, since each fourth byte takes its low bits.
            state = state * 1103515245u + 12345u;
            if (x % 9 == 0 || y % 7 == 0) {
                // Bytes are in blue, green, red order, so this is RGB 42, 46, 57.
                p[0] = 57, p[1] = 46, p[2] = 42;
            } else if ((x / 3 + seed) % 5 == 0) {
                // Noise fills stripes three pixels wide, one in every 15 columns, shifted by the
                // seed: with seed 1 the first covers columns 12 to 14.
                p[0] = static_cast<std::uint8_t>(state >> 8);
                p[1] = static_cast<std::uint8_t>(state >> 16);
                p[2] = static_cast<std::uint8_t>(state >> 24);
            } else {
                p[0] = 34, p[1] = 23, p[2] = 19;
            }
            p[3] = static_cast<std::uint8_t>(state);
        }
    return f;
}

// The expected decoder output: rows without padding, red first, fourth byte dropped. A 32x32 frame
// gives 3072 bytes.
std::vector<std::uint8_t> rgb_of(const Frame &f)
{
    std::vector<std::uint8_t> rgb;
    for (int y = 0; y < f.height; ++y)
        for (int x = 0; x < f.width; ++x) {
            const std::uint8_t *p = f.bytes.data() + y * f.stride + x * 4;
            rgb.insert(rgb.end(), {p[2], p[1], p[0]});
        }
    return rgb;
}

class PillowDecoder
{
public:
    // Mode, size and raw RGB bytes as Pillow reads them; empty when Pillow refuses.
    std::string decode(const std::vector<std::uint8_t> &png, std::vector<std::uint8_t> &rgb)
    {
        const fs::path in = dir_.path() / "frame.png";
        const fs::path out = dir_.path() / "frame.rgb";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // Python opens it.
        std::ofstream(in, std::ios::binary)
            .write(reinterpret_cast<const char *>(png.data()),
                   static_cast<std::streamsize>(png.size()));
        // Without this, a refused PNG would leave the pixels of the previous call to be read as
        // its own.
        fs::remove(out);
        // The line is printed only once the pixels are written.
        const std::string program = "import sys\n"
                                    "from PIL import Image\n"
                                    "im = Image.open(sys.argv[1])\n"
                                    "im.load()\n"
                                    "with open(sys.argv[2], 'wb') as f:\n"
                                    "    f.write(im.tobytes())\n"
                                    "print(im.mode, *im.size)\n";
        tavro::test::ChildProcess pillow(
            {TAVRO_PYTHON, "-c", program, tavro::test::host_path(in), tavro::test::host_path(out)},
            tavro::test::host_path(dir_.path() / "errors"));
        std::string text;
        // Runs until no further line comes. If Pillow raises an error, the print is not reached
        // and the text stays empty.
        while (const auto line = pillow.read_line(std::chrono::seconds(60))) {
            text += *line + "\n";
        }
        // If the output was not created, the stream fails to open and rgb becomes empty.
        std::ifstream data(out, std::ios::binary);
        rgb.assign(std::istreambuf_iterator<char>(data), {});
        return text;
    }

private:
    tavro::test::TempDir dir_{"tavro-png-"};
};

struct Size
{
    int width;
    int height;
    std::size_t padding;
};

TEST(PngEncoder, PillowDecodesTheSamePixels)
{
    // One encoder for all sizes, so buffers reused from a larger or smaller frame must
    // not leak into the next one.
    const std::vector<Size> sizes = {
        {32, 32, 0}, {33, 32, 0}, {641, 401, 0}, {32, 97, 12}, {1920, 1080, 0}, {35, 33, 4},
    };
    tavro::PngEncoder encoder;
    PillowDecoder pillow;
    unsigned seed = 1;
    for (const Size &s : sizes) {
        SCOPED_TRACE(std::to_string(s.width) + "x" + std::to_string(s.height));
        // A new seed per size changes the noise, so data left from an earlier frame would differ
        // from what is expected.
        const Frame frame = make_frame(s.width, s.height, s.padding, seed++);
        const auto &png = encoder.encode(frame.image());
        std::vector<std::uint8_t> rgb;
        EXPECT_EQ(pillow.decode(png, rgb),
                  "RGB " + std::to_string(s.width) + " " + std::to_string(s.height) + "\n");
        EXPECT_TRUE(rgb == rgb_of(frame)) << "decoded pixels differ";
    }
}

TEST(PngEncoder, WritesOnlyTheFourChunksOfAnRgbPng)
{
    tavro::PngEncoder encoder;
    const Frame frame = make_frame(40, 32, 0, 7);
    const auto &png = encoder.encode(frame.image());
    // The signature takes 8 bytes, IHDR 25 (length 4, type 4, data 13, CRC 4), and IDAT and IEND
    // 12 each before any data. The assertion also keeps the iterators below within the buffer.
    ASSERT_GT(png.size(), 8u + 25 + 12 + 12);
    const std::vector<std::uint8_t> head(png.begin(), png.begin() + 8 + 8 + 13);
    // Width 40 and height 32 are big-endian; then come bit depth 8 and colour type 2, which is RGB
    // without alpha. The IHDR checksum is not compared here.
    const std::vector<std::uint8_t> want = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0,
                                            0,    13,  'I', 'H', 'D',  'R',  0,    0,    0, 40,
                                            0,    0,   0,   32,  8,    2,    0,    0,    0};
    EXPECT_EQ(head, want);
    const std::vector<std::uint8_t> tail(png.end() - 12, png.end());
    // IEND carries no data, so its length is zero and its CRC is constant.
    const std::vector<std::uint8_t> iend = {0, 0, 0, 0, 'I', 'E', 'N', 'D', 0xae, 0x42, 0x60, 0x82};
    EXPECT_EQ(tail, iend);
    // IHDR ends at byte 33 and the next chunk's length takes four bytes, so its type starts at 37.
    // IDAT must therefore follow IHDR directly.
    EXPECT_EQ(std::string(png.begin() + 37, png.begin() + 41), "IDAT");
}

TEST(PngEncoder, RefusesFramesItCannotEncode)
{
    tavro::PngEncoder encoder;
    const Frame frame = make_frame(32, 32, 0, 3);
    // Each entry breaks one thing: zero width, negative height, null pixels, and a stride of 100
    // where 32 pixels need 128 bytes.
    for (const tavro::BgraImage bad :
         {tavro::BgraImage{0, 32, 128, frame.bytes.data()},
          tavro::BgraImage{32, -1, 128, frame.bytes.data()}, tavro::BgraImage{32, 32, 128, nullptr},
          tavro::BgraImage{32, 32, 100, frame.bytes.data()}})
        EXPECT_THROW(encoder.encode(bad), std::runtime_error);
    // The encoder still works after a refusal.
    PillowDecoder pillow;
    std::vector<std::uint8_t> rgb;
    EXPECT_EQ(pillow.decode(encoder.encode(frame.image()), rgb), "RGB 32 32\n");
    EXPECT_TRUE(rgb == rgb_of(frame));
}

} // namespace
