#include "chart_signal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavro::service {

namespace {

// A colour counts for a candle when one channel clearly leads the other two; greys,
// the background and the grid count for neither side.
constexpr int MIN_LEAD = 48;
constexpr int MIN_LEVEL = 96;

bool is_rising(int r, int g, int b)
{
    return g >= MIN_LEVEL && g - r >= MIN_LEAD && g - b >= MIN_LEAD / 2;
}
bool is_falling(int r, int g, int b)
{
    return r >= MIN_LEVEL && r - g >= MIN_LEAD && r - b >= MIN_LEAD / 2;
}

double two_decimals(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

ChartSignal derive_signal(const RgbImage &image)
{
    ChartSignal out;
    const auto recent = static_cast<std::uint32_t>(std::ceil(image.width * RECENT_SHARE));
    out.first_column = image.width - std::min(image.width, std::max<std::uint32_t>(recent, 1));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        const std::uint8_t *px =
            image.pixels.data() + (std::size_t{y} * image.width + out.first_column) * 3;
        for (std::uint32_t x = out.first_column; x < image.width; ++x, px += 3) {
            if (is_rising(px[0], px[1], px[2]))
                ++out.rising_pixels;
            else if (is_falling(px[0], px[1], px[2]))
                ++out.falling_pixels;
        }
    }
    const std::uint64_t total = out.rising_pixels + out.falling_pixels;
    if (total == 0) {
        out.signal = "HOLD";
        out.confidence = 0.0;
        return out;
    }
    const double balance =
        (static_cast<double>(out.rising_pixels) - static_cast<double>(out.falling_pixels)) /
        static_cast<double>(total);
    if (balance > BALANCE_THRESHOLD)
        out.signal = "BUY";
    else if (balance < -BALANCE_THRESHOLD)
        out.signal = "SELL";
    else
        out.signal = "HOLD";
    // Strength of the lean for BUY and SELL, closeness to an even balance for HOLD.
    const double lean = std::abs(balance);
    out.confidence = two_decimals(out.signal == "HOLD" ? 1.0 - lean : 0.5 + lean / 2.0);
    return out;
}

} // namespace tavro::service
