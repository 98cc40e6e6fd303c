// The picture the grabber tests put on the screen, and the check that a grab shows it.
// Shared by the X11 and the GDI grabber tests, so both hold a grab to the same rule.
#pragma once

#include "bgra_image.h"
#include "screen_grabber.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <vector>

namespace tavro::test {

struct Bgr
{
    std::uint8_t b, g, r;
    bool operator==(const Bgr &) const = default;
};

// Every pixel differs from its neighbours in every channel; (x, y) on the screen.
inline Bgr pattern(int x, int y)
{
    return {static_cast<std::uint8_t>(x * 5 + y), static_cast<std::uint8_t>(x ^ (y * 3)),
            static_cast<std::uint8_t>(x / 7 + y * 11)};
}

inline bool contains(const CaptureRect &area, int x, int y)
{
    return x >= area.left && y >= area.top && x < area.left + area.width &&
           y < area.top + area.height;
}

// The pattern over the screen area, row by row, as 0x00RRGGBB: the layout of both an X11
// 24-bit ZPixmap and a 32-bit Windows DIB.
inline std::vector<std::uint32_t> pattern_pixels(const CaptureRect &area)
{
    std::vector<std::uint32_t> pixels(static_cast<std::size_t>(area.width) * area.height);
    for (int y = 0; y < area.height; ++y)
        for (int x = 0; x < area.width; ++x) {
            const Bgr p = pattern(area.left + x, area.top + y);
            pixels[static_cast<std::size_t>(y) * area.width + x] =
                (std::uint32_t{p.r} << 16) | (std::uint32_t{p.g} << 8) | p.b;
        }
    return pixels;
}

// Whether a grab of `rect` shows the pattern where `screen` has it and black elsewhere.
// Compares blue, green and red of every pixel; the fourth byte is not defined.
inline ::testing::AssertionResult shows_pattern(const BgraImage &image, const CaptureRect &rect,
                                                const CaptureRect &screen)
{
    if (image.width != rect.width || image.height != rect.height)
        return ::testing::AssertionFailure() << "size " << image.width << "x" << image.height
                                             << " instead of " << rect.width << "x" << rect.height;
    if (image.stride < static_cast<std::size_t>(rect.width) * 4)
        return ::testing::AssertionFailure() << "stride " << image.stride;
    for (int row = 0; row < rect.height; ++row)
        for (int col = 0; col < rect.width; ++col) {
            const int x = rect.left + col;
            const int y = rect.top + row;
            const Bgr want = contains(screen, x, y) ? pattern(x, y) : Bgr{0, 0, 0};
            const std::uint8_t *p = image.pixels + row * image.stride + col * 4;
            const Bgr got{p[0], p[1], p[2]};
            if (!(got == want))
                return ::testing::AssertionFailure()
                       << "pixel at screen (" << x << ", " << y << ") is " << int(got.b) << ","
                       << int(got.g) << "," << int(got.r) << " instead of " << int(want.b) << ","
                       << int(want.g) << "," << int(want.r);
        }
    return ::testing::AssertionSuccess();
}

} // namespace tavro::test
