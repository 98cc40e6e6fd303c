#!/usr/bin/python3
"""Draws the chart colour guide mt5_color_match_guide.jpg from the chart colour table
(tools/chart_colours.txt): a sample chart in those colours beside the terminal's colour
settings and their values, and the signal that the analysis service reads from the
sample. Deterministic: the same table, fonts and Pillow give the same bytes.

Usage: /usr/bin/python3 draw_guide.py [OUT_FOLDER ...]   (needs Debian python3-pil and
fonts-dejavu-core; without folders it writes guides/ and assets/ of the source tree)"""

import io
import os
import sys

from PIL import Image, ImageDraw, ImageFont

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from colour_table import colour_of, read_colour_table  # noqa: E402

GUIDE_NAME = "mt5_color_match_guide.jpg"
SOURCE_ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
GUIDE_FOLDERS = ("guides", "assets")

# What the analysis service reads from the sample chart; the guide says so, and the
# service tests hold it to that.
STATED_SIGNAL = "BUY"

WIDTH, HEIGHT = 1400, 920
# Where the sample chart sits in the guide: left, top, right, bottom (exclusive).
SAMPLE_BOX = (40, 150, 800, 630)
JPEG_QUALITY = 92

PAGE = (246, 246, 244)
INK = (28, 28, 30)
MUTED = (98, 98, 104)
RULE = (206, 206, 204)

FONT_FOLDER = "/usr/share/fonts/truetype/dejavu"

# The sample's price path in whole pixels: each candle's move (up is positive) and the
# length of its wicks. A rising market with some falling candles among the latest.
MOVES = [9, -5, 12, 7, -8, 10, 4, -3, 11, -6, 8, 13, -9, 6, 10, -4, 7, 12, -7, 9,
         5, -10, 14, 6, -5, 11, 8, -6, 13, 4, -8, 10, 9, -4, 12, 7]
WICKS = [(4, 6), (7, 3), (2, 8), (5, 5), (9, 2), (3, 7), (6, 4), (4, 9)]
VOLUMES = [22, 35, 18, 40, 27, 31, 15, 44, 29, 24, 38, 20, 33]


def font(name, size):
    return ImageFont.truetype(os.path.join(FONT_FOLDER, name), size)


def draw_sample(colours, width, height):
    """A candle chart as the terminal draws it with these colours: no grid, a price
    scale on the right, volumes at the bottom, bid, ask and stop level lines."""
    background = colour_of(colours, "Background")
    foreground = colour_of(colours, "Foreground")
    image = Image.new("RGB", (width, height), background)
    draw = ImageDraw.Draw(image)
    small = font("DejaVuSans.ttf", 12)

    scale_left = width - 72
    plot_top, plot_bottom = 16, height - 96
    volume_bottom = height - 26

    candle_width, step = 11, 19
    opens, closes = [], []
    price = 0
    for move in MOVES:
        opens.append(price)
        closes.append(price + move)
        price += move
    lows = [min(o, c) - WICKS[i % len(WICKS)][0] for i, (o, c) in enumerate(zip(opens, closes))]
    highs = [max(o, c) + WICKS[i % len(WICKS)][1] for i, (o, c) in enumerate(zip(opens, closes))]
    low, high = min(lows), max(highs) + 24  # room above for the ask and stop lines
    span = high - low

    def to_y(p):
        return plot_bottom - (p - low) * (plot_bottom - plot_top) // span

    for i in range(len(MOVES)):
        x = 14 + i * step
        rising = closes[i] >= opens[i]
        wick = colour_of(colours, "Bar Up" if rising else "Bar Down")
        body = colour_of(colours, "Bull candle" if rising else "Bear candle")
        mid = x + candle_width // 2
        draw.line([(mid, to_y(highs[i])), (mid, to_y(lows[i]))], fill=wick)
        top, bottom = sorted((to_y(opens[i]), to_y(closes[i])))
        draw.rectangle([x, top, x + candle_width - 1, max(top + 1, bottom)], fill=body,
                       outline=wick)
        volume = VOLUMES[i % len(VOLUMES)] + i // 3
        draw.rectangle([x, volume_bottom - volume, x + candle_width - 1, volume_bottom],
                       fill=colour_of(colours, "Volumes"))

    last = closes[-1]
    lines = [("Bid line", last, None), ("Ask line", last + 3, None),
             ("Stop levels", last + 19, "tp")]
    for setting, level, label in lines:
        y = to_y(level)
        colour = colour_of(colours, setting)
        for x in range(0, scale_left, 8):
            draw.line([(x, y), (min(x + 4, scale_left - 1), y)], fill=colour)
        if label:
            draw.text((4, y - 15), label, font=small, fill=colour)

    draw.line([(scale_left, 0), (scale_left, height - 1)], fill=foreground)
    draw.line([(0, height - 20), (scale_left, height - 20)], fill=foreground)
    for k in range(7):
        level = low + span * k // 6
        y = to_y(level)
        draw.line([(scale_left, y), (scale_left + 4, y)], fill=foreground)
        draw.text((scale_left + 8, y - 7), "1.%05d" % (8200 + level * 3), font=small,
                  fill=foreground)
    for k, stamp in enumerate(["10:00", "11:00", "12:00", "13:00", "14:00", "15:00"]):
        draw.text((14 + k * 118, height - 17), stamp, font=small, fill=foreground)
    return image


def draw_guide(colours):
    image = Image.new("RGB", (WIDTH, HEIGHT), PAGE)
    draw = ImageDraw.Draw(image)
    title = font("DejaVuSans-Bold.ttf", 30)
    heading = font("DejaVuSans-Bold.ttf", 18)
    text = font("DejaVuSans.ttf", 16)
    bold = font("DejaVuSans-Bold.ttf", 16)
    mono = font("DejaVuSansMono.ttf", 16)
    note = font("DejaVuSans.ttf", 14)

    draw.text((40, 32), "TAVRO Capture \u2014 MT5 chart colours", font=title, fill=INK)
    draw.text((40, 80), "Colour the terminal\u2019s chart like this, and the analysis service "
              "reads its candles: green rising, red falling, everything else neither.",
              font=text, fill=MUTED)

    left, top, right, bottom = SAMPLE_BOX
    image.paste(draw_sample(colours, right - left, bottom - top), (left, top))
    draw.rectangle([left - 1, top - 1, right, bottom], outline=RULE)
    draw.text((left, 122), "Sample chart in these colours", font=heading, fill=INK)
    draw.text((left, bottom + 14), "The analysis service reads this sample as %s."
              % STATED_SIGNAL, font=bold, fill=INK)

    x = 840
    draw.text((x, 122), "Chart properties (F8) \u2192 Colors", font=heading, fill=INK)
    for column, label in [(44, "setting"), (176, "colour"), (330, "red, green, blue")]:
        draw.text((x + column, 156), label, font=note, fill=MUTED)
    y = 182
    for colour in colours:
        draw.line([(x, y - 6), (WIDTH - 40, y - 6)], fill=RULE)
        draw.rectangle([x, y + 2, x + 30, y + 24], fill=colour.rgb, outline=MUTED)
        draw.text((x + 44, y), colour.setting, font=bold, fill=INK)
        name = colour.name if colour.kind != "off" else "off (Ctrl+G)"
        draw.text((x + 176, y + 1), name, font=mono, fill=INK)
        if colour.kind != "off":
            draw.text((x + 330, y + 1), "%d, %d, %d" % colour.rgb, font=mono, fill=INK)
        else:
            draw.text((x + 330, y + 1), "if shown: %s" % colour.name, font=note, fill=MUTED)
        draw.text((x + 44, y + 20), colour.role, font=note, fill=MUTED)
        y += 44

    steps = [
        "1. Right-click the chart \u2192 Properties (F8) \u2192 Colors: pick each colour "
        "above by its name, or as Custom with its red, green and blue values.",
        "2. Switch the grid off (Ctrl+G) and show the chart as candlesticks (Alt+2).",
        "3. Lay the capture frame over the price chart: the service reads the latest "
        "candles, at the right-hand third of the frame.",
    ]
    y = 816
    draw.text((40, y - 36), "Setting up the chart", font=heading, fill=INK)
    for step in steps:
        draw.text((40, y), step, font=text, fill=INK)
        y += 30
    return image


def guide_bytes(colours):
    buffer = io.BytesIO()
    # Full-resolution colour keeps candle edges and the small texts clean.
    draw_guide(colours).save(buffer, format="JPEG", quality=JPEG_QUALITY, subsampling=0)
    return buffer.getvalue()


def main(folders):
    data = guide_bytes(read_colour_table())
    targets = folders or [os.path.join(SOURCE_ROOT, folder) for folder in GUIDE_FOLDERS]
    for folder in targets:
        os.makedirs(folder, exist_ok=True)
        with open(os.path.join(folder, GUIDE_NAME), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
