/*
 * Counts bull and bear pixels in the right-hand part of the picture and turns their balance into a
 * signal with a confidence. The colour table drives the counting through matches(), and the
 * static_asserts stop the build when that table could not give clear counts. The result depends on
 * the picture alone, as no state is kept between calls.
 */
#include "chart_signal.h"

#include "chart_colours.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tavro::service {

namespace {

constexpr bool matches(ColourKind kind, int r, int g, int b)
{
    for (const ChartColour &colour : CHART_COLOURS) {
        // Both sides stay squared, which avoids a root: a distance of 60 is compared as 3600.
        if (colour.kind == kind &&
            distance_squared(colour, r, g, b) <= MATCH_DISTANCE * MATCH_DISTANCE)
            return true;
    }
    return false;
}

constexpr bool has(ColourKind kind)
{
    for (const ChartColour &colour : CHART_COLOURS) {
        if (colour.kind == kind)
            return true;
    }
    return false;
}

// No pixel may match a candle colour and a colour of another kind: a line the guide
// colours plain would otherwise be counted as a candle.
constexpr bool candle_colours_stand_apart()
{
    // A pixel within 60 of two colours means that they lie at most 120 apart. Requiring more than
    // 120, or 14400 squared, therefore rules out a double match.
    constexpr int APART = 2 * MATCH_DISTANCE;
    for (const ChartColour &candle : CHART_COLOURS) {
        if (candle.kind != ColourKind::bull && candle.kind != ColourKind::bear)
            continue;
        for (const ChartColour &other : CHART_COLOURS) {
            if (other.kind != candle.kind &&
                distance_squared(other, candle.red, candle.green, candle.blue) <= APART * APART)
                return false;
        }
    }
    return true;
}

static_assert(has(ColourKind::bull) && has(ColourKind::bear),
              "the chart colour table needs bull and bear colours");
static_assert(candle_colours_stand_apart(),
              "a candle colour of the chart colour table lies too near a colour of another kind");

double two_decimals(double v)
{
    return std::round(v * 100.0) / 100.0;
}

} // namespace

ChartSignal derive_signal(const RgbImage &image)
{
    ChartSignal out;
    const auto recent = static_cast<std::uint32_t>(std::ceil(image.width * RECENT_SHARE));
    // At least one column is read and never more than exist. A width of 101 gives ceil(30.3) = 31
    // columns, starting at 70; a width of 0 gives 0 and no pixel is read.
    out.first_column = image.width - std::min(image.width, std::max<std::uint32_t>(recent, 1));
    for (std::uint32_t y = 0; y < image.height; ++y) {
        // Pixels are three bytes each, row after row. Widening y first keeps the offset from
        // overflowing 32 bits.
        const std::uint8_t *px =
            image.pixels.data() + (std::size_t{y} * image.width + out.first_column) * 3;
        for (std::uint32_t x = out.first_column; x < image.width; ++x, px += 3) {
            if (matches(ColourKind::bull, px[0], px[1], px[2]))
                ++out.rising_pixels;
            else if (matches(ColourKind::bear, px[0], px[1], px[2]))
                ++out.falling_pixels;
        }
    }
    const std::uint64_t total = out.rising_pixels + out.falling_pixels;
    // Returning here also avoids dividing by zero when no candle colour was found.
    if (total == 0) {
        out.signal = "HOLD";
        out.confidence = 0.0;
        return out;
    }
    const double balance =
        (static_cast<double>(out.rising_pixels) - static_cast<double>(out.falling_pixels)) /
        static_cast<double>(total);
    // With 70 rising and 30 falling pixels the balance is 0.4, which gives BUY at 0.5 + 0.2 = 0.7.
    // With 55 and 45 it is 0.1, which gives HOLD at 0.9. A balance equal to the threshold stays
    // HOLD.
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
