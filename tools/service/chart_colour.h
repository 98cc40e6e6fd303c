// One entry of the chart colour table (tools/chart_colours.txt), from which both the
// service's reading of candles and the colour guide come.
#pragma once

#include <cstdint>

namespace tavro::service {

// How the service counts a pixel of this colour.
enum class ColourKind { bull, bear, plain, off };

struct ChartColour
{
    ColourKind kind;
    std::uint8_t red;
    std::uint8_t green;
    std::uint8_t blue;
};

// A pixel counts as a colour of the table within this distance in RGB space: the
// terminal paints candles in exact colours, and this leaves room for a picture that
// went through JPEG or a reduced palette on its way.
inline constexpr int MATCH_DISTANCE = 60;

constexpr int distance_squared(const ChartColour &colour, int r, int g, int b)
{
    const int dr = r - colour.red;
    const int dg = g - colour.green;
    const int db = b - colour.blue;
    return dr * dr + dg * dg + db * db;
}

} // namespace tavro::service
