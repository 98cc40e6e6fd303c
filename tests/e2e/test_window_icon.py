"""The real program's window carries the product icon: the window manager is handed each
size drawn in src/icon/, pixel for pixel, so a title bar or task list shows the mark drawn
for its size rather than the toolkit's default or one size scaled.

Natively (TAVRO_PROGRAM_BINARY) on the desktop of scripts/test-session.sh.
"""

import os
import sys
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_FOLDER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "src", "icon")
sys.path.insert(0, HERE)
sys.path.insert(0, ICON_FOLDER)
import draw_icon  # noqa: E402
from tavro_e2e import Program, find_windows, icon_differences, require, window_icons  # noqa: E402

PROGRAM = os.environ["TAVRO_PROGRAM_BINARY"]
MAIN_TITLE = r"^TAVRO Capture"


class WindowIcon(unittest.TestCase):
    def test_the_main_window_hands_over_every_size_of_the_product_icon(self):
        with Program(PROGRAM) as program:
            program.start(MAIN_TITLE)
            window = require(lambda: find_windows(MAIN_TITLE), 10, "no main window")[0]
            icons = require(lambda: window_icons(window), 10, "the window has no icon")
        self.assertEqual(sorted(icons), [(size, size) for size in draw_icon.SIZES])
        for size in draw_icon.SIZES:
            with self.subTest(size=size):
                drawn = Image.open(os.path.join(ICON_FOLDER, draw_icon.png_name(size)))
                self.assertEqual(icon_differences(icons[(size, size)], drawn), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
