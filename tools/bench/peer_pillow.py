#!/usr/bin/python3
"""The same per-frame job as tavro-bench, done the way a Python user would: XGetImage
through ctypes (display opened once), the pixels copied out, Pillow's BGRX -> RGB
conversion and Pillow's PNG encoder at its default settings.

Usage: DISPLAY=:N /usr/bin/python3 peer_pillow.py [--frames N] [--out DIR]
Prints one line per region: median ms of grab, convert, encode and the whole frame,
the PNG bytes and the encoder's throughput in MB/s of RGB input.

       DISPLAY=:N /usr/bin/python3 peer_pillow.py --live SECONDS [--frames N]
Grabs the 1920x1080 screen every SECONDS, as a capture loop would (N frames, 0: until
stopped), and prints one line per frame: when it began (the monotonic clock, shared by
every process), the CPU time of grab, conversion and encoding (this thread's, in ms),
the process's whole CPU time so far and the PNG bytes."""
import argparse
import ctypes
import ctypes.util
import io
import os
import statistics
import sys
import time

from PIL import Image

REGIONS = [(200, 150, 640, 400), (0, 0, 1920, 1080)]
ALL_PLANES = 0xFFFFFFFF
Z_PIXMAP = 2


class XImage(ctypes.Structure):
    # The leading members of Xlib's struct _XImage.
    _fields_ = [
        ("width", ctypes.c_int), ("height", ctypes.c_int),
        ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
        ("data", ctypes.c_void_p),
        ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
        ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int),
        ("depth", ctypes.c_int), ("bytes_per_line", ctypes.c_int),
        ("bits_per_pixel", ctypes.c_int),
    ]


class Screen:
    def __init__(self):
        self.xlib = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
        x = self.xlib
        x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x.XOpenDisplay.restype = ctypes.c_void_p
        x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x.XDefaultRootWindow.restype = ctypes.c_ulong
        x.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int,
                                ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x.XGetImage.restype = ctypes.POINTER(XImage)
        x.XDestroyImage.argtypes = [ctypes.POINTER(XImage)]
        x.XDestroyImage.restype = ctypes.c_int
        self.display = x.XOpenDisplay(None)
        if not self.display:
            sys.exit("peer_pillow: cannot open the display")
        self.root = x.XDefaultRootWindow(self.display)

    def grab(self, left, top, width, height):
        img = self.xlib.XGetImage(self.display, self.root, left, top, width, height,
                                  ALL_PLANES, Z_PIXMAP)
        if not img:
            raise RuntimeError("XGetImage failed")
        c = img.contents
        if c.bits_per_pixel != 32 or c.bytes_per_line != width * 4:
            raise RuntimeError("unexpected pixel layout")
        n = c.bytes_per_line * c.height
        data = bytes(ctypes.cast(c.data, ctypes.POINTER(ctypes.c_ubyte * n)).contents)
        self.xlib.XDestroyImage(img)
        return data


def live(screen, interval, frames):
    x, y, w, h = REGIONS[-1]
    start = time.monotonic()
    n = 0
    while frames == 0 or n < frames:
        began = time.monotonic()
        t0 = time.thread_time()
        bgrx = screen.grab(x, y, w, h)
        t1 = time.thread_time()
        im = Image.frombytes("RGB", (w, h), bgrx, "raw", "BGRX")
        t2 = time.thread_time()
        buf = io.BytesIO()
        im.save(buf, "PNG")
        png = buf.getvalue()
        t3 = time.thread_time()
        print(f"pillow-live {began:.6f} grab {(t1 - t0) * 1e3:.3f} convert {(t2 - t1) * 1e3:.3f} "
              f"encode {(t3 - t2) * 1e3:.3f} process {time.process_time() * 1e3:.3f} ms "
              f"png {len(png)} B", flush=True)
        n += 1
        time.sleep(max(0.0, start + n * interval - time.monotonic()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--frames", type=int, default=25)
    parser.add_argument("--out", default="")
    parser.add_argument("--live", type=float, default=0.0)
    args = parser.parse_args()
    screen = Screen()
    if args.live > 0:
        live(screen, args.live, args.frames)
        return
    warm_up = 2
    for (x, y, w, h) in REGIONS:
        grab, convert, encode, total = [], [], [], []
        for i in range(args.frames + warm_up):
            t0 = time.perf_counter()
            bgrx = screen.grab(x, y, w, h)
            t1 = time.perf_counter()
            im = Image.frombytes("RGB", (w, h), bgrx, "raw", "BGRX")
            t2 = time.perf_counter()
            buf = io.BytesIO()
            im.save(buf, "PNG")
            png = buf.getvalue()
            t3 = time.perf_counter()
            if i < warm_up:
                continue
            grab.append(t1 - t0)
            convert.append(t2 - t1)
            encode.append(t3 - t2)
            total.append(t3 - t0)
        if args.out:
            with open(os.path.join(args.out, f"pillow_{w}x{h}.png"), "wb") as f:
                f.write(png)
        med = lambda v: statistics.median(v) * 1e3
        print(f"pillow {w}x{h} grab {med(grab):.3f} convert {med(convert):.3f} "
              f"encode {med(encode):.3f} total {med(total):.3f} ms png {len(png)} B "
              f"throughput {w * h * 3 / 1e6 / (med(encode) / 1e3):.1f} MB/s", flush=True)


if __name__ == "__main__":
    main()
