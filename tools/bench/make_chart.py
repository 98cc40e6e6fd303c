#!/usr/bin/python3
"""Draws the benchmark's 1920x1080 chart picture: dark background, grid, candles,
volume bars, anti-aliased moving averages and axis text, the way chart front-ends
look. Deterministic (fixed seed). live_chart.py draws its moving frames with the same
functions.

Usage: /usr/bin/python3 make_chart.py OUT.png   (needs Debian python3-pil)"""
import random
import sys
from PIL import Image, ImageDraw, ImageFont

W, H = 1920, 1080
BG = (19, 23, 34)
GRID = (42, 46, 57)
TXT = (178, 181, 190)
UP = (38, 166, 154)
DN = (239, 83, 80)
N = 150
# layout: top toolbar, plot area, right price axis, bottom time axis, volume pane
TOP, LEFT, RIGHT, BOTTOM = 50, 10, W - 90, H - 40
VOL_TOP = BOTTOM - 160


def fonts():
    try:
        return (ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", 13),
                ImageFont.truetype("/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf", 18))
    except OSError:
        return ImageFont.load_default(), ImageFont.load_default()


class Series:
    """N candles of a random walk, their volumes and the price range of the plot."""

    def __init__(self, seed=42):
        rng = random.Random(seed)
        price = 1.0800
        self.opens, self.closes, self.highs, self.lows = [], [], [], []
        for _ in range(N):
            o = price
            c = o + rng.gauss(0.00005, 0.0009)
            h = max(o, c) + abs(rng.gauss(0, 0.0004))
            l = min(o, c) - abs(rng.gauss(0, 0.0004))
            self.opens.append(o)
            self.closes.append(c)
            self.highs.append(h)
            self.lows.append(l)
            price = c
        self.volumes = [abs(rng.gauss(0, 1)) * 120 + 10 for _ in range(N)]
        pmin, pmax = min(self.lows), max(self.highs)
        pad = (pmax - pmin) * 0.05
        self.pmin, self.pmax = pmin - pad, pmax + pad

    def y(self, p):
        return TOP + (self.pmax - p) / (self.pmax - self.pmin) * (VOL_TOP - 10 - TOP)

    def x(self, i):
        step = (RIGHT - LEFT - 20) / N
        return int(LEFT + 10 + i * step + step / 2)

    def moving_average(self, n):
        out = []
        for i in range(N):
            s = self.closes[max(0, i - n + 1):i + 1]
            out.append(sum(s) / len(s))
        return out


def draw(s, header, clock=None):
    """The whole chart of series `s`: `header` on the toolbar, `clock` (a time text) at
    the toolbar's right end when given."""
    font, big = fonts()
    img = Image.new("RGB", (W, H), BG)
    d = ImageDraw.Draw(img)
    d.rectangle([0, 0, W, TOP - 8], fill=(30, 34, 45))
    d.text((14, 12), header, font=big, fill=TXT)
    for i, lab in enumerate(["1m", "5m", "15m", "1h", "4h", "D", "Indicators", "Alert", "Replay"]):
        d.text((1000 + i * 80, 14), lab, font=font, fill=TXT)
    if clock:
        d.text((W - 80, 14), clock, font=font, fill=TXT)

    # grid
    for y in range(TOP, BOTTOM, 60):
        d.line([(LEFT, y), (RIGHT, y)], fill=GRID, width=1)
    for x in range(LEFT, RIGHT, 120):
        d.line([(x, TOP), (x, BOTTOM)], fill=GRID, width=1)
    d.line([(LEFT, VOL_TOP), (RIGHT, VOL_TOP)], fill=(60, 64, 75), width=1)
    d.line([(RIGHT, TOP), (RIGHT, BOTTOM)], fill=(60, 64, 75), width=1)

    step = (RIGHT - LEFT - 20) / N
    bw = max(3, int(step * 0.7))
    for i in range(N):
        xc = s.x(i)
        col = UP if s.closes[i] >= s.opens[i] else DN
        d.line([(xc, s.y(s.highs[i])), (xc, s.y(s.lows[i]))], fill=col, width=1)
        y0, y1 = sorted((s.y(s.opens[i]), s.y(s.closes[i])))
        if y1 - y0 < 1:
            y1 = y0 + 1
        d.rectangle([xc - bw // 2, y0, xc + bw // 2, y1], fill=col)
        v = s.volumes[i]
        vc = (UP[0] // 2 + 10, UP[1] // 2 + 10, UP[2] // 2 + 10) if col == UP else \
             (DN[0] // 2 + 10, DN[1] // 2 + 10, DN[2] // 2 + 10)
        d.rectangle([xc - bw // 2, BOTTOM - v, xc + bw // 2, BOTTOM], fill=vc)

    # moving averages: drawn anti-aliased (4x supersampled overlay), as chart
    # front-ends render polylines on a canvas with anti-aliasing
    SS = 4
    ov = Image.new("RGBA", (W * SS, H * SS), (0, 0, 0, 0))
    od = ImageDraw.Draw(ov)
    for n, col, wd in ((9, (41, 98, 255), 2), (21, (255, 152, 0), 2), (50, (156, 39, 176), 2)):
        pts = [(s.x(i) * SS, s.y(v) * SS) for i, v in enumerate(s.moving_average(n))]
        od.line(pts, fill=col + (255,), width=wd * SS - 2, joint="curve")
    ov = ov.resize((W, H), Image.BOX)
    img = Image.alpha_composite(img.convert("RGBA"), ov).convert("RGB")
    d = ImageDraw.Draw(img)

    # price axis labels
    for y in range(TOP, VOL_TOP, 60):
        p = s.pmax - (y - TOP) / (VOL_TOP - 10 - TOP) * (s.pmax - s.pmin)
        d.text((RIGHT + 8, y - 7), f"{p:.5f}", font=font, fill=TXT)
    # the bid line across the plot and its price tag
    lp = s.y(s.closes[-1])
    d.line([(LEFT, lp), (RIGHT, lp)], fill=UP, width=1)
    d.rectangle([RIGHT + 2, lp - 10, W - 4, lp + 10], fill=UP)
    d.text((RIGHT + 8, lp - 8), f"{s.closes[-1]:.5f}", font=font, fill=(255, 255, 255))
    # time axis labels
    for j, x in enumerate(range(LEFT, RIGHT, 120)):
        hh = (9 + j // 4) % 24
        d.text((x + 4, BOTTOM + 10), f"{hh:02d}:{(j % 4) * 15:02d}", font=font, fill=TXT)
    d.text((LEFT + 6, VOL_TOP + 6), "Vol  12.34K", font=font, fill=TXT)
    d.text((LEFT + 6, TOP + 6), "MA 9  MA 21  MA 50", font=font, fill=TXT)
    return img


def main():
    draw(Series(), "XYZUSD  15m  O 1.08412  H 1.08530  L 1.08377  C 1.08490  +0.07%").save(
        sys.argv[1] if len(sys.argv) > 1 else "chart.png")


if __name__ == "__main__":
    main()
