#!/usr/bin/python3
"""Draws the benchmark's 1920x1080 chart picture: dark background, grid, candles,
volume bars, anti-aliased moving averages and axis text, the way chart front-ends
look. Deterministic (fixed seed).

Usage: /usr/bin/python3 make_chart.py OUT.png   (needs Debian python3-pil)"""
import random
import sys
from PIL import Image, ImageDraw, ImageFont

W, H = 1920, 1080
random.seed(42)
BG = (19, 23, 34)
GRID = (42, 46, 57)
TXT = (178, 181, 190)
UP = (38, 166, 154)
DN = (239, 83, 80)

img = Image.new("RGB", (W, H), BG)
d = ImageDraw.Draw(img)
try:
    font = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13)
    big = ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 18)
except OSError:
    font = big = ImageFont.load_default()

# layout: top toolbar, plot area, right price axis, bottom time axis, volume pane
top, left, right, bottom = 50, 10, W - 90, H - 40
vol_top = bottom - 160
d.rectangle([0, 0, W, top - 8], fill=(30, 34, 45))
d.text((14, 12), "XYZUSD  15m  O 1.08412  H 1.08530  L 1.08377  C 1.08490  +0.07%",
       font=big, fill=TXT)
for i, lab in enumerate(["1m", "5m", "15m", "1h", "4h", "D", "Indicators", "Alert", "Replay"]):
    d.text((1000 + i * 80, 14), lab, font=font, fill=TXT)

# grid
for y in range(top, bottom, 60):
    d.line([(left, y), (right, y)], fill=GRID, width=1)
for x in range(left, right, 120):
    d.line([(x, top), (x, bottom)], fill=GRID, width=1)
d.line([(left, vol_top), (right, vol_top)], fill=(60, 64, 75), width=1)
d.line([(right, top), (right, bottom)], fill=(60, 64, 75), width=1)

# price series
N = 150
price = 1.0800
opens, closes, highs, lows = [], [], [], []
for i in range(N):
    o = price
    c = o + random.gauss(0.00005, 0.0009)
    h = max(o, c) + abs(random.gauss(0, 0.0004))
    l = min(o, c) - abs(random.gauss(0, 0.0004))
    opens.append(o); closes.append(c); highs.append(h); lows.append(l)
    price = c
pmin, pmax = min(lows), max(highs)
pad = (pmax - pmin) * 0.05
pmin -= pad; pmax += pad


def py(p):
    return top + (pmax - p) / (pmax - pmin) * (vol_top - 10 - top)


step = (right - left - 20) / N
bw = max(3, int(step * 0.7))
xs = []
for i in range(N):
    xc = int(left + 10 + i * step + step / 2)
    xs.append(xc)
    col = UP if closes[i] >= opens[i] else DN
    d.line([(xc, py(highs[i])), (xc, py(lows[i]))], fill=col, width=1)
    y0, y1 = sorted((py(opens[i]), py(closes[i])))
    if y1 - y0 < 1:
        y1 = y0 + 1
    d.rectangle([xc - bw // 2, y0, xc + bw // 2, y1], fill=col)
    v = abs(random.gauss(0, 1)) * 120 + 10
    vc = (UP[0] // 2 + 10, UP[1] // 2 + 10, UP[2] // 2 + 10) if col == UP else \
         (DN[0] // 2 + 10, DN[1] // 2 + 10, DN[2] // 2 + 10)
    d.rectangle([xc - bw // 2, bottom - v, xc + bw // 2, bottom], fill=vc)


def ma(n):
    out = []
    for i in range(N):
        s = closes[max(0, i - n + 1):i + 1]
        out.append(sum(s) / len(s))
    return out


# moving averages: drawn anti-aliased (4x supersampled overlay), as chart
# front-ends render polylines on a canvas with anti-aliasing
SS = 4
ov = Image.new("RGBA", (W * SS, H * SS), (0, 0, 0, 0))
od = ImageDraw.Draw(ov)
for n, col, wd in ((9, (41, 98, 255), 2), (21, (255, 152, 0), 2), (50, (156, 39, 176), 2)):
    pts = [(xs[i] * SS, py(v) * SS) for i, v in enumerate(ma(n))]
    od.line(pts, fill=col + (255,), width=wd * SS - 2, joint="curve")
ov = ov.resize((W, H), Image.BOX)
img = Image.alpha_composite(img.convert("RGBA"), ov).convert("RGB")
d = ImageDraw.Draw(img)

# price axis labels
for y in range(top, vol_top, 60):
    p = pmax - (y - top) / (vol_top - 10 - top) * (pmax - pmin)
    d.text((right + 8, y - 7), f"{p:.5f}", font=font, fill=TXT)
# last price tag
lp = py(closes[-1])
d.line([(left, lp), (right, lp)], fill=UP, width=1)
d.rectangle([right + 2, lp - 10, W - 4, lp + 10], fill=UP)
d.text((right + 8, lp - 8), f"{closes[-1]:.5f}", font=font, fill=(255, 255, 255))
# time axis labels
for j, x in enumerate(range(left, right, 120)):
    hh = (9 + j // 4) % 24
    d.text((x + 4, bottom + 10), f"{hh:02d}:{(j % 4) * 15:02d}", font=font, fill=TXT)
d.text((left + 6, vol_top + 6), "Vol  12.34K", font=font, fill=TXT)
d.text((left + 6, top + 6), "MA 9  MA 21  MA 50", font=font, fill=TXT)

img.save(sys.argv[1] if len(sys.argv) > 1 else "chart.png")
