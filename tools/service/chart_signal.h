// The service's analysis: a signal read from the colours of the latest candles.
#pragma once

#include "png_decode.h"

#include <cstdint>
#include <string>

namespace tavro::service {

// Share of the chart's width, counted from the right edge, that holds the latest candles.
inline constexpr double RECENT_SHARE = 0.3;
// Balance of rising over falling candle pixels beyond which the signal leaves HOLD.
inline constexpr double BALANCE_THRESHOLD = 0.2;

struct ChartSignal
{
    std::string signal;      // BUY, SELL or HOLD
    double confidence = 0.0; // 0 to 1, two decimals
    std::uint64_t rising_pixels = 0;
    std::uint64_t falling_pixels = 0;
    std::uint32_t first_column = 0; // left edge of the part that was read
};

// A pixel counts for a rising candle when it matches a bull colour of the chart colour
// table, for a falling one when it matches a bear colour; every other pixel counts for
// neither. The same picture always gives the same signal.
ChartSignal derive_signal(const RgbImage &image);

} // namespace tavro::service
