// Times the capture pipeline on the X screen: grab, conversion, encoding and the whole
// frame for the default region and the full 1080p screen, each frame encoded whole, then
// the resident memory over unpaced grab + encode cycles.
//
// Usage: tavro-bench [--frames N] [--cycles N] [--out DIR]   (0 skips a part)
//        tavro-bench --live-frames DIR [--step N] [--out DIR]
// --live-frames: no screen; the frames of live_chart.py (DIR/frame_NNN.bgra, 1920x1080
// B,G,R,X) encoded in turn as a capture every N ticks (4: every 2 s at 0.5 s a tick) sees
// them, each PNG decoded again and compared with its frame byte for byte; prints the CPU
// time of conversion and compression per frame and the PNG bytes.
#include "grabber_x11.h"
#include "png_writer.h"

#include <libdeflate.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <exception>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double ms_since(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::milli>(end - start).count();
}

// Takes a copy because sorting reorders the values. The list must not be empty: with n = 0 the
// even branch would index before the start. For 4, 1, 3, 2 the result is (2 + 3) / 2 = 2.5.
double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    return n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

long resident_kib()
{
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::strtol(line.c_str() + 6, nullptr, 10);
        }
    }
    return -1;
}

void time_region(tavro::X11Grabber &grabber, tavro::PngEncoder &encoder,
                 const tavro::CaptureRect &rect, int frames, const std::string &out_dir)
{
    std::vector<double> grab, convert, encode, encode_all, total;
    std::size_t png_bytes = 0;
    const int warm_up = 2;
    for (int i = 0; i < frames + warm_up; ++i) {
        const auto t0 = Clock::now();
        const tavro::BgraImage image = grabber.grab(rect);
        const auto t1 = Clock::now();
        // The screen stands still: every frame encoded whole, as if all of it had changed.
        encoder.start_over();
        encoder.convert(image);
        const auto t2 = Clock::now();
        const std::vector<std::uint8_t> &png = encoder.compress();
        const auto t3 = Clock::now();
        png_bytes = png.size();
        if (i < warm_up) {
            continue;
        }
        grab.push_back(ms_since(t0, t1));
        convert.push_back(ms_since(t1, t2));
        encode.push_back(ms_since(t2, t3));
        encode_all.push_back(ms_since(t1, t3));
        total.push_back(ms_since(t0, t3));
        if (i == frames + warm_up - 1 && !out_dir.empty()) {
            const std::string path = out_dir + "/tavro_" + std::to_string(rect.width) + "x" +
                                     std::to_string(rect.height) + ".png";
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
    }
    const double rgb_mb = static_cast<double>(rect.width) * rect.height * 3 / 1e6;
    std::printf("tavro %dx%d grab %.3f convert %.3f encode %.3f total %.3f ms png %zu B "
                "throughput %.1f MB/s\n",
                rect.width, rect.height, median(grab), median(convert), median(encode),
                median(total), png_bytes, rgb_mb / (median(encode_all) / 1000));
}

void memory_cycles(tavro::X11Grabber &grabber, const tavro::CaptureRect &rect, int cycles)
{
    // A fresh encoder, as a capture run has: its buffers appear in the first cycle.
    tavro::PngEncoder encoder;
    long start = 0;
    for (int i = 0; i < cycles; ++i) {
        encoder.encode(grabber.grab(rect));
        if (i == 0) {
            start = resident_kib();
        }
    }
    std::printf("memory %d cycles %dx%d rss_kib start %ld end %ld\n", cycles, rect.width,
                rect.height, start, resident_kib());
}

double thread_cpu_ms()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

std::uint32_t read_u32(const std::uint8_t *at)
{
    return std::uint32_t{at[0]} << 24 | std::uint32_t{at[1]} << 16 | std::uint32_t{at[2]} << 8 |
           at[3];
}

// Whether the PNG holds exactly the BGRA frame's pixels: its one IDAT inflated (which
// checks the Adler-32 of the whole stream) and the up filter undone.
bool same_pixels(const std::vector<std::uint8_t> &png, const std::vector<std::uint8_t> &bgra,
                 std::size_t width, std::size_t height)
{
    const std::size_t idat_size = read_u32(png.data() + 33);
    const std::size_t row_bytes = 1 + width * 3;
    std::vector<std::uint8_t> rows(row_bytes * height);
    libdeflate_decompressor *d = libdeflate_alloc_decompressor();
    const auto result = libdeflate_zlib_decompress(d, png.data() + 41, idat_size, rows.data(),
                                                   rows.size(), nullptr);
    libdeflate_free_decompressor(d);
    if (result != LIBDEFLATE_SUCCESS) {
        return false;
    }
    std::vector<std::uint8_t> above(width * 3, 0);
    for (std::size_t y = 0; y < height; ++y) {
        const std::uint8_t *row = rows.data() + y * row_bytes;
        if (row[0] != 2) {
            return false;
        }
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t *p = bgra.data() + (y * width + x) * 4;
            for (int c = 0; c < 3; ++c) {
                above[3 * x + c] = static_cast<std::uint8_t>(above[3 * x + c] + row[1 + 3 * x + c]);
                if (above[3 * x + c] != p[2 - c]) {
                    return false;
                }
            }
        }
    }
    return true;
}

int live_frames(const std::string &folder, int step, const std::string &out_dir)
{
    const std::size_t width = 1920;
    const std::size_t height = 1080;
    std::vector<std::vector<std::uint8_t>> frames;
    for (int i = 0;; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/frame_%03d.bgra", i);
        std::ifstream file(folder + name, std::ios::binary);
        if (!file) {
            break;
        }
        frames.emplace_back(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        if (frames.back().size() != width * height * 4) {
            std::fprintf(stderr, "tavro-bench: %s is not a 1920x1080 frame\n", name + 1);
            return 1;
        }
    }
    if (frames.empty()) {
        std::fprintf(stderr, "tavro-bench: no frames in %s\n", folder.c_str());
        return 1;
    }
    // Every frame once, each `step` ticks after the one before.
    std::vector<std::size_t> order;
    for (int start = 0; start < step; ++start) {
        for (std::size_t t = static_cast<std::size_t>(start); t < frames.size();
             t += static_cast<std::size_t>(step)) {
            order.push_back(t);
        }
    }
    tavro::PngEncoder encoder;
    std::vector<double> convert, compress;
    std::vector<std::size_t> bytes;
    int wrong = 0;
    for (std::size_t k = 0; k < order.size(); ++k) {
        const auto &frame = frames[order[k]];
        const tavro::BgraImage image{static_cast<int>(width), static_cast<int>(height), width * 4,
                                     frame.data()};
        const double t0 = thread_cpu_ms();
        encoder.convert(image);
        const double t1 = thread_cpu_ms();
        const std::vector<std::uint8_t> &png = encoder.compress();
        const double t2 = thread_cpu_ms();
        if (!same_pixels(png, frame, width, height)) {
            ++wrong;
        }
        if (!out_dir.empty()) {
            char name[40];
            std::snprintf(name, sizeof name, "/live_%03zu_frame_%03zu.png", k, order[k]);
            std::ofstream(out_dir + name, std::ios::binary)
                .write(reinterpret_cast<const char *>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
        if (k == 0) {
            std::printf("live first frame: convert %.3f compress %.3f ms CPU png %zu B\n", t1 - t0,
                        t2 - t1, png.size());
            continue;
        }
        convert.push_back(t1 - t0);
        compress.push_back(t2 - t1);
        bytes.push_back(png.size());
    }
    std::vector<double> sizes(bytes.begin(), bytes.end());
    std::printf("live %zu frames every %d ticks: convert %.3f compress %.3f ms CPU (medians) png "
                "median %.0f B largest %zu B; %d frames with other pixels\n",
                bytes.size(), step, median(convert), median(compress), median(sizes),
                *std::max_element(bytes.begin(), bytes.end()), wrong);
    return wrong == 0 ? 0 : 3;
}

} // namespace

int main(int argc, char **argv)
{
    int frames = 25;
    int cycles = 500;
    std::string out_dir;
    std::string live_dir;
    int step = 4;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (i + 1 < argc && arg == "--live-frames") {
            live_dir = argv[++i];
        } else if (i + 1 < argc && arg == "--step") {
            step = std::max(1, std::atoi(argv[++i]));
        } else if (i + 1 < argc && arg == "--frames") {
            frames = std::max(0, std::atoi(argv[++i]));
        } else if (i + 1 < argc && arg == "--cycles") {
            cycles = std::max(0, std::atoi(argv[++i]));
        } else if (i + 1 < argc && arg == "--out") {
            out_dir = argv[++i];
        } else {
            std::fprintf(stderr, "usage: tavro-bench [--frames N] [--cycles N] [--out DIR]\n"
                                 "       tavro-bench --live-frames DIR [--step N] [--out DIR]\n");
            return 2;
        }
    }
    try {
        if (!live_dir.empty()) {
            return live_frames(live_dir, step, out_dir);
        }
        tavro::X11Grabber grabber;
        if (!grabber.shared_memory()) {
            std::printf("# no shared memory: frames copied through the X connection\n");
        }
        tavro::PngEncoder encoder;
        if (frames > 0) {
            time_region(grabber, encoder, {200, 150, 640, 400}, frames, out_dir);
            time_region(grabber, encoder, {0, 0, 1920, 1080}, frames, out_dir);
        }
        if (cycles > 0) {
            memory_cycles(grabber, {0, 0, 1920, 1080}, cycles);
        }
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavro-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
