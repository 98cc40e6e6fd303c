"""The region overlay of the real program on Xvfb with openbox, at the display scale that
TAVRO_SCALE names (passed to Qt as QT_SCALE_FACTOR). The stored region must name the
overlay's interior, the client window inside the window manager's frame, in X screen
pixels whatever the scale, and a grab of it must give exactly the pixels under it."""

import os
import random
import shutil
import sys
import tempfile
import unittest

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tavro_e2e import (Program, clear_root, client_geometry, close_window,  # noqa: E402
                       expected_pixels, find_windows, grab_with_program, move_window, require, resize_window,
                       screen_pixels, show_on_root, wait_settled, wait_until, window_gone,
                       window_property)

PROGRAM = os.environ["TAVRO_PROGRAM_BINARY"]
GRAB = os.environ["TAVRO_GRAB_BINARY"]
SCALE = os.environ.get("TAVRO_SCALE", "1")
MAIN_TITLE = r"^TAVRO Capture"
OVERLAY_TITLE = "TAVRO V46 — drag over MT5 chart, then Lock"
OVERLAY_SEARCH = "^TAVRO V46"
# The overlay's interior where it opens: the default region.
FIRST_PLACEMENT = (200, 150, 640, 400)
MAIN_WINDOW_GAP = 40


def region_line(left, top, width, height):
    return "Region: %d,%d %d×%d" % (left, top, width, height)


def region_members(left, top, width, height):
    return [("left", left), ("top", top), ("width", width), ("height", height)]


class RegionOverlayOnX(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        # Noise: any rectangle shifted by a pixel shows different pixels.
        cls.folder = tempfile.mkdtemp(prefix="tavro-e2e-picture-")
        width, height = screen_pixels().size
        cls.picture = Image.frombytes("RGB", (width, height),
                                      random.Random(46).randbytes(width * height * 3))
        path = os.path.join(cls.folder, "noise.png")
        cls.picture.save(path)
        show_on_root(path)
        require(lambda: screen_pixels().tobytes() == cls.picture.tobytes(), 10,
                "the picture did not reach the screen")

    @classmethod
    def tearDownClass(cls):
        clear_root()
        shutil.rmtree(cls.folder, ignore_errors=True)

    def setUp(self):
        self.program = Program(PROGRAM, {"QT_SCALE_FACTOR": SCALE})
        self.addCleanup(self.program.stop)
        self.main = self.program.start(MAIN_TITLE)
        self.main_window = require(lambda: find_windows(MAIN_TITLE), 10, "no main window")[0]

    def open_overlay(self):
        """Presses "Set chart region"; returns the new overlay's X window id."""
        before = set(find_windows(OVERLAY_SEARCH))
        self.program.press(self.main, "Set chart region")
        new = require(lambda: set(find_windows(OVERLAY_SEARCH)) - before, 10,
                      "no overlay opened")
        self.assertEqual(len(new), 1)
        return new.pop()

    def lock(self, window):
        """Presses LOCK REGION of that overlay and waits until it is gone."""
        overlays = self.program.windows("^TAVRO V46")
        self.assertEqual(len(overlays), 1)  # the tests lock with one overlay open
        self.program.press(overlays[0], "LOCK REGION")
        require(lambda: window_gone(window), 10, "the overlay stayed open after LOCK REGION")

    def settled_interior(self, window):
        """The overlay's interior on the screen, once the window manager has placed it."""
        wait_settled(window)
        return client_geometry(window)

    def stored_region(self):
        return self.program.settings().get("region")

    def move_main_window_to_the_right(self):
        """Gets the main window out of the way; returns the screen x left of it."""
        _, _, width, _ = wait_settled(self.main_window)
        move_window(self.main_window, self.picture.size[0] - width - 10, MAIN_WINDOW_GAP)
        return wait_settled(self.main_window)[0]

    def test_overlay_locked_where_it_opened_gives_the_first_placement(self):
        window = self.open_overlay()
        self.assertEqual(self.settled_interior(window), FIRST_PLACEMENT)
        # The frame lies outside the interior, above and to the left of it.
        left, top, _, _ = wait_settled(window)
        self.assertLess(left, FIRST_PLACEMENT[0])
        self.assertLess(top, FIRST_PLACEMENT[1])
        overlay = self.program.window("^TAVRO V46")
        self.assertEqual(overlay.name, OVERLAY_TITLE)
        self.assertEqual(self.program.labels(overlay),
                         ["Drag & resize over the MT5 price chart only\n"
                          "(No indicators required) · then LOCK REGION"])
        self.assertIn("_NET_WM_STATE_ABOVE", window_property(window, "_NET_WM_STATE"))
        opacity = int(window_property(window, "_NET_WM_WINDOW_OPACITY").split("=")[1])
        self.assertAlmostEqual(opacity / 0xFFFFFFFF, 0.35, delta=0.005)

        self.lock(window)
        self.assertEqual(self.stored_region(), region_members(*FIRST_PLACEMENT))
        require(lambda: self.program.label(self.main, "Region:") == region_line(*FIRST_PLACEMENT),
                5, "region line: %r" % self.program.label(self.main, "Region:"))

    def test_moved_and_resized_overlay_names_the_pixels_under_it(self):
        room = self.move_main_window_to_the_right()
        window = self.open_overlay()
        wait_settled(window)
        # Odd sizes and positions: at scale 2 they have no device-independent equivalent.
        width = min(517, room - 150)
        resize_window(window, width, 333)
        move_window(window, 101, 257)
        placement = self.settled_interior(window)
        self.assertNotEqual(placement, FIRST_PLACEMENT)
        self.assertLess(placement[0] + placement[2] + 30, room)

        self.lock(window)
        self.assertEqual(self.stored_region(), region_members(*placement))
        require(lambda: self.program.label(self.main, "Region:") == region_line(*placement),
                5, "region line: %r" % self.program.label(self.main, "Region:"))

        # The overlay is gone, so the root picture is under the whole region again.
        grabbed = grab_with_program(GRAB, *placement)
        self.assertEqual(grabbed.tobytes(), expected_pixels(self.picture, *placement).tobytes())
        left, top, w, h = placement
        self.assertEqual(grabbed.tobytes(),
                         screen_pixels().crop((left, top, left + w, top + h)).tobytes())

    def test_overlay_beyond_the_top_left_edge_stores_negative_corner(self):
        self.move_main_window_to_the_right()
        window = self.open_overlay()
        wait_settled(window)
        resize_window(window, 301, 155)
        move_window(window, -37, -9)
        placement = self.settled_interior(window)
        self.assertLess(placement[0], 0)
        self.assertLess(placement[1], 0)

        self.lock(window)
        self.assertEqual(self.stored_region(), region_members(*placement))
        line = require(lambda: self.program.label(self.main, "Region: -"), 5,
                       "region line: %r" % self.program.label(self.main, "Region:"))
        self.assertEqual(line, region_line(*placement))
        self.assertEqual(grab_with_program(GRAB, *placement).tobytes(),
                         expected_pixels(self.picture, *placement).tobytes())

    def test_new_overlay_opens_at_first_placement_and_closing_it_stores_nothing(self):
        locked = self.open_overlay()
        wait_settled(locked)
        move_window(locked, 611, 423)
        wait_settled(locked)
        self.lock(locked)
        stored = self.program.settings_text()
        line = self.program.label(self.main, "Region:")
        self.assertNotEqual(line, region_line(*FIRST_PLACEMENT))

        window = self.open_overlay()
        self.assertEqual(self.settled_interior(window), FIRST_PLACEMENT)
        close_window(window)
        require(lambda: window_gone(window), 10, "the overlay did not close")
        self.assertFalse(wait_until(lambda: self.program.settings_text() != stored, 1))
        self.assertEqual(self.program.label(self.main, "Region:"), line)

if __name__ == "__main__":
    unittest.main(verbosity=2)
