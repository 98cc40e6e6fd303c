// Grabs one rectangle of the screen with the program's own grabber and writes its pixels
// (blue, green, red, fourth byte; rows top to bottom, no padding) to a file, so the
// end-to-end tests can compare what the program would capture with what the screen shows.
// Usage: tavro-e2e-grab LEFT TOP WIDTH HEIGHT OUT
#include "screen_grabber.h"

#include <cstdio>
#include <exception>
#include <fstream>
#include <string>

int main(int argc, char **argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s LEFT TOP WIDTH HEIGHT OUT\n", argv[0]);
        return 2;
    }
    try {
        const tavro::CaptureRect rect{std::stoi(argv[1]), std::stoi(argv[2]), std::stoi(argv[3]),
                                      std::stoi(argv[4])};
        auto grabber = tavro::open_screen_grabber();
        const tavro::BgraImage image = grabber->grab(rect);
        std::ofstream out(argv[5], std::ios::binary | std::ios::trunc);
        for (int y = 0; y < image.height; ++y)
            out.write(reinterpret_cast<const char *>(image.pixels + y * image.stride),
                      static_cast<std::streamsize>(image.width) * 4);
        out.close();
        if (!out) {
            std::fprintf(stderr, "cannot write %s\n", argv[5]);
            return 1;
        }
        std::printf("%d %d\n", image.width, image.height);
        return 0;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "grab failed: %s\n", e.what());
        return 1;
    }
}
