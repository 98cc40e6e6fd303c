"""Candle chart pictures with a known trend, for the analysis service and the
end-to-end tests, in the colours of the chart colour table (tools/chart_colours.txt), with
the grid left on and a price scale."""

import os
import sys

from PIL import Image, ImageDraw

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                "..", "..", "tools", "guide"))
from colour_table import colour_of, read_colour_table  # noqa: E402

_COLOURS = read_colour_table()
BACKGROUND = colour_of(_COLOURS, "Background")
GRID = colour_of(_COLOURS, "Grid")
SCALE_TEXT = colour_of(_COLOURS, "Foreground")
RISING = colour_of(_COLOURS, "Bull candle")
FALLING = colour_of(_COLOURS, "Bear candle")
RISING_WICK = colour_of(_COLOURS, "Bar Up")
FALLING_WICK = colour_of(_COLOURS, "Bar Down")
GREY_CANDLE = (110, 110, 110)


def _rising_at(pattern, share):
    """Whether the candle at `share` (0 left .. 1 right) of the chart rises."""
    if pattern == "rising":
        return True
    if pattern == "falling":
        return False
    if pattern == "late_fall":
        return share < 0.6
    if pattern == "late_rise":
        return share >= 0.6
    raise ValueError(pattern)


def candle_chart(width, height, pattern, candle_width=9, gap=5):
    """A chart whose candles follow `pattern`: "rising", "falling", "late_fall" (rising,
    then falling over the right part), "late_rise", "even" (alternating, same sizes) or
    "grey" (no coloured candles at all)."""
    image = Image.new("RGB", (width, height), BACKGROUND)
    draw = ImageDraw.Draw(image)
    for y in range(0, height, 60):
        draw.line([(0, y), (width, y)], fill=GRID)
    for x in range(0, width, 120):
        draw.line([(x, 0), (x, height)], fill=GRID)

    scale_width = min(50, width // 8)
    step = candle_width + gap
    count = max(1, (width - scale_width - 12) // step)
    body = max(4, height // 12)
    # Price path first, then scaled into the picture so every candle stays visible.
    opens, closes, ups = [], [], []
    price = 0.0
    for i in range(count):
        share = i / max(1, count - 1)
        if pattern == "even":
            up = i % 2 == 0
        elif pattern == "grey":
            up = i % 2 == 0
        else:
            up = _rising_at(pattern, share)
            # Now and then a candle goes against the trend, as on a real chart, but not
            # among the last few, so that even a small picture shows the trend.
            if i % 5 == 2 and i < count - 3:
                up = not up
        move = body if up else -body
        if pattern == "even":
            move = move // 2
        opens.append(price)
        closes.append(price + move)
        ups.append(up)
        price += move * 0.6
    low = min(min(opens), min(closes))
    high = max(max(opens), max(closes))
    span = max(1.0, high - low)
    margin = body

    def to_y(p):
        return int(height - margin - (p - low) / span * (height - 2 * margin))

    for i in range(count):
        x = 10 + i * step
        top, bottom = sorted((to_y(opens[i]), to_y(closes[i])))
        if pattern == "grey":
            fill = wick = GREY_CANDLE
        else:
            fill, wick = (RISING, RISING_WICK) if ups[i] else (FALLING, FALLING_WICK)
        mid = x + candle_width // 2
        draw.line([(mid, top - 6), (mid, bottom + 6)], fill=wick)
        draw.rectangle([x, top, x + candle_width - 1, max(top + 2, bottom)], fill=fill)
    # The price scale on the right edge, in neutral grey.
    draw.rectangle([width - scale_width, 0, width - 1, height - 1], fill=BACKGROUND)
    for y in range(20, height, 60):
        draw.text((width - scale_width + 4, y), "1.08%02d" % (y % 100), fill=SCALE_TEXT)
    return image
