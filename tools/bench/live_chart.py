#!/usr/bin/python3
"""A chart that changes as a trading terminal's does at every tick: the last candle and
its volume bar, the bid line across the plot, its price tag on the axis, the toolbar's
prices and clock; everything else stays as it was.

  live_chart.py render DIR [--ticks N]   draws N frames (frame_000.png, ...) into DIR
  live_chart.py show DIR [--tick SEC]    shows them in turn on the X screen's root window,
                                         one every SEC seconds (0.5), until it is stopped;
                                         prints "shown" once the first is on the screen

Each frame is put on the screen in one request (the root window's background is set to
the frame's pixmap and cleared), so a grab always sees one whole frame, never a mix.
`show` also opens a small window titled "live chart terminal" right of the chart (on a
screen wider than 1920 pixels): the window a trader works in while the program captures,
for the benchmark to make the active one.
Needs Debian python3-pil."""
import argparse
import ctypes
import ctypes.util
import glob
import os
import random
import sys
import time

from make_chart import H, W, Series, draw

TICK_SEED = 7


def frames(ticks):
    """The live series at each tick: the last candle's close walks, its high and low and
    volume follow, the plot's price range stays."""
    rng = random.Random(TICK_SEED)
    s = Series()
    low_bound = s.pmin + (s.pmax - s.pmin) * 0.1
    high_bound = s.pmax - (s.pmax - s.pmin) * 0.1
    close = s.closes[-1]
    start = 9 * 3600 + 41 * 60 + 7
    for t in range(ticks):
        close = min(max(close + rng.gauss(0, 0.00012), low_bound), high_bound)
        s.closes[-1] = close
        s.highs[-1] = max(s.highs[-1], close)
        s.lows[-1] = min(s.lows[-1], close)
        s.volumes[-1] = min(s.volumes[-1] + rng.uniform(0, 3), 150)
        change = (close - s.opens[-1]) / s.opens[-1] * 100
        header = (f"XYZUSD  15m  O {s.opens[-1]:.5f}  H {s.highs[-1]:.5f}  "
                  f"L {s.lows[-1]:.5f}  C {close:.5f}  {change:+.2f}%")
        seconds = start + t // 2
        clock = f"{seconds // 3600:02d}:{seconds // 60 % 60:02d}:{seconds % 60:02d}"
        yield draw(s, header, clock)


def render(folder, ticks):
    os.makedirs(folder, exist_ok=True)
    for t, img in enumerate(frames(ticks)):
        img.save(os.path.join(folder, f"frame_{t:03d}.png"), compress_level=1)
    print(f"{ticks} frames of {W}x{H} in {folder}")


def frame_paths(folder):
    paths = sorted(glob.glob(os.path.join(folder, "frame_*.png")))
    if not paths:
        sys.exit(f"live_chart: no frames in {folder}")
    return paths


class RootShow:
    """Frames as pixmaps on the X server, shown as the root window's background."""

    ZPIXMAP = 2

    def __init__(self):
        x = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        vp, ul, ui, i = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint, ctypes.c_int
        x.XOpenDisplay.argtypes, x.XOpenDisplay.restype = [ctypes.c_char_p], vp
        x.XDefaultScreen.argtypes, x.XDefaultScreen.restype = [vp], i
        x.XRootWindow.argtypes, x.XRootWindow.restype = [vp, i], ul
        x.XDefaultVisual.argtypes, x.XDefaultVisual.restype = [vp, i], vp
        x.XDefaultDepth.argtypes, x.XDefaultDepth.restype = [vp, i], i
        x.XDefaultGC.argtypes, x.XDefaultGC.restype = [vp, i], vp
        x.XCreatePixmap.argtypes, x.XCreatePixmap.restype = [vp, ul, ui, ui, ui], ul
        x.XCreateImage.argtypes = [vp, vp, ui, i, i, ctypes.c_char_p, ui, ui, i, i]
        x.XCreateImage.restype = vp
        x.XPutImage.argtypes = [vp, ul, vp, vp, i, i, i, i, ui, ui]
        x.XSetWindowBackgroundPixmap.argtypes = [vp, ul, ul]
        x.XClearWindow.argtypes = [vp, ul]
        x.XSync.argtypes = [vp, i]
        x.XCreateSimpleWindow.argtypes = [vp, ul, i, i, ui, ui, ui, ul, ul]
        x.XCreateSimpleWindow.restype = ul
        x.XStoreName.argtypes = [vp, ul, ctypes.c_char_p]
        x.XMapWindow.argtypes = [vp, ul]
        self.x = x
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("live_chart: cannot open the display")
        screen = x.XDefaultScreen(self.display)
        self.root = x.XRootWindow(self.display, screen)
        self.visual = x.XDefaultVisual(self.display, screen)
        self.depth = x.XDefaultDepth(self.display, screen)
        self.gc = x.XDefaultGC(self.display, screen)
        self.pixmaps = []
        self.kept = []  # the pixel bytes the image headers point at

    def add(self, image):
        w, h = image.size
        data = image.convert("RGB").tobytes("raw", "BGRX")
        self.kept.append(data)
        header = self.x.XCreateImage(self.display, self.visual, self.depth, self.ZPIXMAP, 0,
                                     data, w, h, 32, w * 4)
        pixmap = self.x.XCreatePixmap(self.display, self.root, w, h, self.depth)
        self.x.XPutImage(self.display, pixmap, self.gc, header, 0, 0, 0, 0, w, h)
        self.x.XSync(self.display, 0)
        self.pixmaps.append(pixmap)

    def open_terminal(self):
        window = self.x.XCreateSimpleWindow(self.display, self.root, W + 20, 700, 400, 300, 0,
                                            0, 0x202020)
        self.x.XStoreName(self.display, window, b"live chart terminal")
        self.x.XMapWindow(self.display, window)
        self.x.XSync(self.display, 0)

    def show(self, index):
        self.x.XSetWindowBackgroundPixmap(self.display, self.root, self.pixmaps[index])
        self.x.XClearWindow(self.display, self.root)
        self.x.XSync(self.display, 0)


def show(folder, tick):
    from PIL import Image

    screen = RootShow()
    for path in frame_paths(folder):
        with Image.open(path) as img:
            screen.add(img)
    screen.kept.clear()
    screen.open_terminal()
    start = time.monotonic()
    t = 0
    while True:
        screen.show(t % len(screen.pixmaps))
        if t == 0:
            print("shown", flush=True)
        t += 1
        time.sleep(max(0.0, start + t * tick - time.monotonic()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("command", choices=["render", "show"])
    parser.add_argument("folder")
    parser.add_argument("--ticks", type=int, default=40)
    parser.add_argument("--tick", type=float, default=0.5)
    args = parser.parse_args()
    if args.command == "render":
        render(args.folder, args.ticks)
    else:
        show(args.folder, args.tick)


if __name__ == "__main__":
    main()
