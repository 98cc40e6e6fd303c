// Times the capture pipeline on the X screen: grab, conversion, encoding and the whole
// frame for the default region and the full 1080p screen, then the resident memory over
// unpaced grab + encode cycles.
//
// Usage: tavro-bench [--frames N] [--cycles N] [--out DIR]   (0 skips a part)
#include "grabber_x11.h"
#include "png_writer.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <fstream>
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
    // The number follows the six characters of "VmRSS:"; strtol skips the blanks before it and
    // stops at the unit. The result is -1 when the line cannot be found.
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line))
        if (line.rfind("VmRSS:", 0) == 0)
            return std::strtol(line.c_str() + 6, nullptr, 10);
    return -1;
}

// Needs frames of at least 1, since the medians are taken from the recorded samples; main skips
// the call for 0.
void time_region(tavro::X11Grabber &grabber, tavro::PngEncoder &encoder,
                 const tavro::CaptureRect &rect, int frames, const std::string &out_dir)
{
    std::vector<double> grab, convert, encode, encode_all, total;
    std::size_t png_bytes = 0;
    const int warm_up = 2;
    // The first two rounds run in full but are not recorded, which keeps first-use costs out of
    // the medians. With 25 frames the loop runs 27 times and keeps 25 samples.
    for (int i = 0; i < frames + warm_up; ++i) {
        const auto t0 = Clock::now();
        const tavro::BgraImage image = grabber.grab(rect);
        const auto t1 = Clock::now();
        encoder.convert(image);
        const auto t2 = Clock::now();
        const std::vector<std::uint8_t> &png = encoder.compress();
        const auto t3 = Clock::now();
        png_bytes = png.size();
        if (i < warm_up)
            continue;
        grab.push_back(ms_since(t0, t1));
        convert.push_back(ms_since(t1, t2));
        encode.push_back(ms_since(t2, t3));
        // Conversion and compression are also recorded as one sum per frame, because the median of
        // sums is not in general the sum of the two medians.
        encode_all.push_back(ms_since(t1, t3));
        total.push_back(ms_since(t0, t3));
        // Only the last frame is written, after t3 was taken, so the disk never counts in that
        // frame's times.
        if (i == frames + warm_up - 1 && !out_dir.empty()) {
            const std::string path = out_dir + "/tavro_" + std::to_string(rect.width) + "x" +
                                     std::to_string(rect.height) + ".png";
            std::ofstream(path, std::ios::binary)
                .write(reinterpret_cast<const char *>(png.data()),
                       static_cast<std::streamsize>(png.size()));
        }
    }
    // Throughput counts uncompressed RGB bytes, not PNG bytes: 640 x 400 x 3 is 0.768 MB, so a
    // median of 10 ms for convert plus encode prints 76.8 MB/s.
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
    // The starting figure is read after the first cycle, so the encoder's first buffers belong to
    // the baseline and the difference shows growth over the remaining cycles.
    for (int i = 0; i < cycles; ++i) {
        encoder.encode(grabber.grab(rect));
        if (i == 0)
            start = resident_kib();
    }
    std::printf("memory %d cycles %dx%d rss_kib start %ld end %ld\n", cycles, rect.width,
                rect.height, start, resident_kib());
}

} // namespace

int main(int argc, char **argv)
{
    int frames = 25;
    int cycles = 500;
    std::string out_dir;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        // An option counts only when a value follows it; as the last argument it ends in the usage
        // message. atoi turns text that is no number into 0 and max lifts negatives to 0, so both
        // skip that part.
        if (i + 1 < argc && arg == "--frames")
            frames = std::max(0, std::atoi(argv[++i]));
        else if (i + 1 < argc && arg == "--cycles")
            cycles = std::max(0, std::atoi(argv[++i]));
        else if (i + 1 < argc && arg == "--out")
            out_dir = argv[++i];
        else {
            std::fprintf(stderr, "usage: tavro-bench [--frames N] [--cycles N] [--out DIR]\n");
            return 2;
        }
    }
    try {
        tavro::X11Grabber grabber;
        if (!grabber.shared_memory())
            std::printf("# no shared memory: frames copied through the X connection\n");
        tavro::PngEncoder encoder;
        if (frames > 0) {
            time_region(grabber, encoder, {200, 150, 640, 400}, frames, out_dir);
            time_region(grabber, encoder, {0, 0, 1920, 1080}, frames, out_dir);
        }
        if (cycles > 0)
            memory_cycles(grabber, {0, 0, 1920, 1080}, cycles);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "tavro-bench: %s\n", e.what());
        return 1;
    }
    return 0;
}
