"""The program reads no command line: Qt's own options given to the real program change
nothing. It is started without arguments, then with Qt's options; each time its main
window must come up on the test desktop under its own title, away from the place the
options name, and look exactly as without them (but for the blinking text cursor).

Natively (TAVRO_PROGRAM_BINARY) or, with TAVRO_WINDOWS_BIN, the Windows program under
Wine (WINEPREFIX: a prepared prefix whose server runs). Needs the desktop of
scripts/test-session.sh.
"""

import os
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavro_e2e import (client_geometry, close_window, find_windows, require,  # noqa: E402
                       screen_pixels, wait_settled, window_property)

WINDOWS_BIN = os.environ.get("TAVRO_WINDOWS_BIN")
PROGRAM = (os.path.join(WINDOWS_BIN, "tavro-capture.exe") if WINDOWS_BIN
           else os.environ["TAVRO_PROGRAM_BINARY"])
MAIN_TITLE = "TAVRO Capture — Windows V1.46.0"
GIVEN_TITLE = "Title from the command line"
GIVEN_CORNER = (333, 222)
# Pixels within which a window placed at the given corner lands.
NEAR = 40
# Wine starts a program in seconds, more under load.
START_TIMEOUT = 60 if WINDOWS_BIN else 20
# Pixels a blinking text cursor may change between two pictures of the window.
CURSOR_PIXELS = 64


def picture_of(window):
    x, y, width, height = client_geometry(window)
    return screen_pixels().crop((x, y, x + width, y + height))


def pixels_apart(a, b):
    """How many pixels differ between two pictures; all of them when the sizes differ."""
    if a.size != b.size:
        return max(a.size[0] * a.size[1], b.size[0] * b.size[1])
    return sum(1 for p, q in zip(a.getdata(), b.getdata()) if p != q)


def settled_picture(window, timeout=15):
    """The window's picture once two taken half a second apart differ at most by the
    text cursor."""
    deadline = time.monotonic() + timeout
    last = picture_of(window)
    while time.monotonic() < deadline:
        time.sleep(0.5)
        now = picture_of(window)
        if pixels_apart(last, now) <= CURSOR_PIXELS:
            return now
        last = now
    raise AssertionError("the window's picture did not settle")


class NoCommandLine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.env = dict(os.environ)
        # A settings folder of its own; under Wine the prefix's profile holds one.
        if not WINDOWS_BIN:
            home = os.path.join(self.folder.name, "home")
            self.env.update(HOME=home, LOCALAPPDATA=os.path.join(home, "AppData", "Local"))
        # The pointer away from the windows, so no picture shows a hovered button.
        subprocess.run(["xdotool", "mousemove", "1919", "1079"], timeout=20, check=True)

    def start(self, args):
        """Runs the program with `args` until its main window has settled; returns the
        window's outer and inner top-left corners and its picture, and closes it."""
        command = (["wine", PROGRAM] if WINDOWS_BIN else [PROGRAM]) + args
        log = open(os.path.join(self.folder.name, "program.log"), "ab")
        self.addCleanup(log.close)
        process = subprocess.Popen(command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=log, stderr=subprocess.STDOUT)
        self.addCleanup(self.end, process)
        title = "^(%s|%s)$" % (MAIN_TITLE, GIVEN_TITLE)
        window = require(lambda: find_windows(title), START_TIMEOUT,
                         "no window on the desktop when started with %s" % args)[0]
        self.assertIn(MAIN_TITLE, window_property(window, "_NET_WM_NAME"),
                      "the window took its title from %s" % args)
        outer = wait_settled(window)[:2]
        inner = client_geometry(window)[:2]
        picture = settled_picture(window)
        close_window(window)
        self.assertEqual(process.wait(timeout=30), 0)
        return (outer, inner), picture

    @staticmethod
    def end(process):
        if process.poll() is None:
            process.kill()
            process.wait(10)

    def test_qt_options_on_the_command_line_change_nothing(self):
        _, plain = self.start([])

        # The platform plugin: the window still comes up on this desktop (the Windows
        # program has no offscreen plugin at all, so taking the option would end it).
        _, picture = self.start(["-platform", "offscreen"])
        self.assertLessEqual(pixels_apart(plain, picture), CURSOR_PIXELS)

        # Title, place, style sheet, layout direction and a style other than the
        # platform's own.
        style_sheet = os.path.join(self.folder.name, "given.qss")
        with open(style_sheet, "w") as f:
            f.write("* { background: #ff00ff; color: #00ff00; font-size: 30px; }\n")
        left, top = GIVEN_CORNER
        corners, picture = self.start([
            "-qwindowtitle", GIVEN_TITLE,
            "-qwindowgeometry", "520x560+%d+%d" % (left, top),
            "-stylesheet", "Z:" + style_sheet if WINDOWS_BIN else style_sheet,
            "-reverse",
            "-style", "fusion" if WINDOWS_BIN else "windows",
        ])
        # Frames are measured differently by the two window systems under Wine: a window
        # placed there lands within a few pixels of the corner, never far from it.
        for corner in corners:
            self.assertGreater(max(abs(corner[0] - left), abs(corner[1] - top)), NEAR,
                               "the window went to the place given: %s" % (corners,))
        apart = pixels_apart(plain, picture)
        self.assertLessEqual(apart, CURSOR_PIXELS,
                             "%d pixels differ from the window started without arguments"
                             % apart)


if __name__ == "__main__":
    unittest.main(verbosity=2)
