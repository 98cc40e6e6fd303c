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
    Frame f{width, height, static_cast<std::size_t>(width) * 4 + padding, {}};
    f.bytes.assign(f.stride * static_cast<std::size_t>(height), 0xEE);
    unsigned state = seed;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            std::uint8_t *p = f.bytes.data() + y * f.stride + x * 4;
            state = state * 1103515245u + 12345u;
            if (x % 9 == 0 || y % 7 == 0) {
                p[0] = 57, p[1] = 46, p[2] = 42;
            } else if ((x / 3 + seed) % 5 == 0) {
                p[0] = static_cast<std::uint8_t>(state >> 8);
                p[1] = static_cast<std::uint8_t>(state >> 16);
                p[2] = static_cast<std::uint8_t>(state >> 24);
            } else {
                p[0] = 34, p[1] = 23, p[2] = 19;
            }
            p[3] = static_cast<std::uint8_t>(state);
        }
    }
    return f;
}

std::vector<std::uint8_t> rgb_of(const Frame &f)
{
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(f.width) * f.height * 3);
    std::uint8_t *out = rgb.data();
    for (int y = 0; y < f.height; ++y) {
        for (int x = 0; x < f.width; ++x, out += 3) {
            const std::uint8_t *p = f.bytes.data() + y * f.stride + x * 4;
            out[0] = p[2];
            out[1] = p[1];
            out[2] = p[0];
        }
    }
    return rgb;
}

// What an independent decoder reads from one PNG.
struct Decoded
{
    std::string text; // mode, size and whether the IDAT data is one whole zlib stream
    std::vector<std::uint8_t> rgb;
};

class PillowDecoder
{
public:
    // Mode, size and raw RGB bytes as Pillow reads them; empty when Pillow refuses.
    // Python's zlib reads the IDAT data again: "one zlib stream" when it is exactly one
    // stream whose checksum holds, with nothing after it.
    std::vector<Decoded> decode_all(const std::vector<std::vector<std::uint8_t>> &pngs)
    {
        std::vector<std::string> argv = {TAVRO_PYTHON, "-c", PROGRAM};
        for (std::size_t i = 0; i < pngs.size(); ++i) {
            const fs::path in = dir_.path() / ("frame_" + std::to_string(i) + ".png");
            std::ofstream(in, std::ios::binary)
                .write(reinterpret_cast<const char *>(pngs[i].data()),
                       static_cast<std::streamsize>(pngs[i].size()));
            fs::remove(fs::path(in).replace_extension(".rgb"));
            argv.push_back(tavro::test::host_path(in));
        }
        tavro::test::ChildProcess pillow(argv, tavro::test::host_path(dir_.path() / "errors"));
        std::vector<Decoded> decoded(pngs.size());
        while (const auto line = pillow.read_line(std::chrono::seconds(60))) {
            const std::size_t space = line->find(' ');
            const std::size_t i = std::stoul(line->substr(0, space));
            if (i < decoded.size()) {
                decoded[i].text = line->substr(space + 1) + "\n";
            }
        }
        for (std::size_t i = 0; i < pngs.size(); ++i) {
            std::ifstream data(dir_.path() / ("frame_" + std::to_string(i) + ".rgb"),
                               std::ios::binary | std::ios::ate);
            if (!data) {
                continue;
            }
            decoded[i].rgb.resize(static_cast<std::size_t>(data.tellg()));
            data.seekg(0);
            data.read(reinterpret_cast<char *>(decoded[i].rgb.data()),
                      static_cast<std::streamsize>(decoded[i].rgb.size()));
        }
        return decoded;
    }

    std::string decode(const std::vector<std::uint8_t> &png, std::vector<std::uint8_t> &rgb)
    {
        Decoded one = std::move(decode_all({png}).front());
        rgb = std::move(one.rgb);
        return one.text;
    }

private:
    // A line is printed for a file only once its pixels are written.
    static constexpr const char *PROGRAM =
        "import struct, sys, zlib\n"
        "from PIL import Image\n"
        "for i, path in enumerate(sys.argv[1:]):\n"
        "    try:\n"
        "        im = Image.open(path)\n"
        "        im.load()\n"
        "    except Exception:\n"
        "        continue\n"
        "    with open(path[:-4] + '.rgb', 'wb') as f:\n"
        "        f.write(im.tobytes())\n"
        "    data, at, idat = open(path, 'rb').read(), 8, b''\n"
        "    while at + 8 <= len(data):\n"
        "        size, kind = struct.unpack('>I4s', data[at:at + 8])\n"
        "        if kind == b'IDAT':\n"
        "            idat += data[at + 8:at + 8 + size]\n"
        "        at += 12 + size\n"
        "    z = zlib.decompressobj()\n"
        "    try:\n"
        "        z.decompress(idat)\n"
        "        stream = 'one zlib stream' if z.eof and not z.unused_data else 'cut stream'\n"
        "    except zlib.error:\n"
        "        stream = 'broken stream'\n"
        "    print(i, im.mode, *im.size, stream, flush=True)\n";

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
        const Frame frame = make_frame(s.width, s.height, s.padding, seed++);
        const auto &png = encoder.encode(frame.image());
        std::vector<std::uint8_t> rgb;
        EXPECT_EQ(pillow.decode(png, rgb), "RGB " + std::to_string(s.width) + " " +
                                               std::to_string(s.height) + " one zlib stream\n");
        EXPECT_TRUE(rgb == rgb_of(frame)) << "decoded pixels differ";
    }
}

// A new colour for `row` of the frame, as a chart's moving line or price tag repaints a
// few pixels of it.
void repaint_row(Frame &f, int row, unsigned shade)
{
    for (int x = 100 + static_cast<int>(shade % 50); x < f.width - 100; x += 7) {
        std::uint8_t *p = f.bytes.data() + static_cast<std::size_t>(row) * f.stride + x * 4;
        p[0] = static_cast<std::uint8_t>(shade * 37);
        p[1] = static_cast<std::uint8_t>(shade * 91);
        p[2] = static_cast<std::uint8_t>(200 - shade);
    }
}

struct Step
{
    std::string what;
    int width;
    int height;
    std::vector<int> repainted;   // rows given new pixels before this frame
    bool fourth_bytes = false;    // only the fourth byte of every pixel changes
    bool start_over = false;      // the encoder told to encode this frame whole
    bool start_over_late = false; // told so between its conversion and its compression
};

// Frame after frame through one encoder, as a capture run goes: large frames are encoded
// in pieces and a piece whose rows did not change is taken over from the last frame, so
// every frame must still decode to exactly its own pixels, as one zlib stream.
TEST(PngEncoder, FrameAfterFrameHoldsEachFramesOwnPixels)
{
    std::vector<Step> steps = {
        {"the first frame", 1920, 1080, {}},
        {"the same frame again", 1920, 1080, {}},
        {"a new top row", 1920, 1080, {0}},
        {"new rows in the middle", 1920, 1080, {539, 540}},
        {"a new last row", 1920, 1080, {1079}},
        {"rows at the top, middle and bottom", 1920, 1080, {3, 700, 1077}},
        {"only the fourth bytes", 1920, 1080, {}, true},
        {"a smaller frame", 1920, 1000, {}},
        {"a new row in the smaller frame", 1920, 1000, {999}},
        {"the full size again", 1920, 1080, {}},
        {"a small region", 640, 400, {}},
        {"a new row in the small region", 640, 400, {200}},
        {"the full size once more", 1920, 1080, {500}},
        {"started over", 1920, 1080, {}, false, true},
        {"started over with a new row", 1920, 1080, {20}, false, true},
        {"a new row, started over once converted", 1920, 1080, {10}, false, false, true},
    };
    // One row at a time on either side of where a piece ends (pieces of 256 KiB hold 45
    // rows of 1920 pixels): the first row of the piece below is filtered against the row
    // above it, so a change there must reach that piece too.
    for (int row = 42; row <= 48; ++row) {
        steps.push_back({"row " + std::to_string(row) + " alone", 1920, 1080, {row}});
    }

    tavro::PngEncoder encoder;
    std::vector<std::vector<std::uint8_t>> pngs;
    std::vector<std::vector<std::uint8_t>> expected;
    Frame frame{0, 0, 0, {}};
    unsigned shade = 1;
    for (const Step &step : steps) {
        if (step.width != frame.width || step.height != frame.height) {
            frame = make_frame(step.width, step.height, 0, 5);
        }
        for (const int row : step.repainted) {
            repaint_row(frame, row, shade++);
        }
        if (step.fourth_bytes) {
            for (std::size_t i = 3; i < frame.bytes.size(); i += 4) {
                frame.bytes[i] ^= 0x5a;
            }
        }
        if (step.start_over) {
            encoder.start_over();
        }
        encoder.convert(frame.image());
        if (step.start_over_late) {
            encoder.start_over();
        }
        pngs.push_back(encoder.compress());
        expected.push_back(rgb_of(frame));
    }
    const std::vector<Decoded> decoded = PillowDecoder().decode_all(pngs);
    for (std::size_t i = 0; i < steps.size(); ++i) {
        SCOPED_TRACE(steps[i].what);
        EXPECT_EQ(decoded[i].text, "RGB " + std::to_string(steps[i].width) + " " +
                                       std::to_string(steps[i].height) + " one zlib stream\n");
        EXPECT_TRUE(decoded[i].rgb == expected[i]) << "decoded pixels differ";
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
    for (const tavro::BgraImage bad :
         {tavro::BgraImage{0, 32, 128, frame.bytes.data()},
          tavro::BgraImage{32, -1, 128, frame.bytes.data()}, tavro::BgraImage{32, 32, 128, nullptr},
          tavro::BgraImage{32, 32, 100, frame.bytes.data()}}) {
        EXPECT_THROW(encoder.encode(bad), std::runtime_error);
    }
    // The encoder still works after a refusal.
    PillowDecoder pillow;
    std::vector<std::uint8_t> rgb;
    EXPECT_EQ(pillow.decode(encoder.encode(frame.image()), rgb), "RGB 32 32 one zlib stream\n");
    EXPECT_TRUE(rgb == rgb_of(frame));
}

} // namespace
