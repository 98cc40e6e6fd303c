"""The main window of the real program on Xvfb with openbox has one size: the window
manager offers no maximise, and its maximise button, a double click on the title bar or
the window menu's Maximize from the keyboard leave it as it was."""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from tavro_e2e import (Program, client_geometry, find_windows, maximise_offered,  # noqa: E402
                       require, try_to_maximise, wait_settled, window_property)

PROGRAM = os.environ["TAVRO_PROGRAM_BINARY"]
MAIN_TITLE = r"^TAVRO Capture"


class FixedSizeWindow(unittest.TestCase):
    def test_the_main_window_cannot_be_maximised(self):
        with Program(PROGRAM) as program:
            main = program.start(MAIN_TITLE)
            window = require(lambda: find_windows(MAIN_TITLE), 10, "no main window")[0]
            placement = wait_settled(window)
            self.assertEqual(client_geometry(window)[2:], (520, 560))
            self.assertFalse(maximise_offered(window))

            try_to_maximise(window)
            self.assertEqual(wait_settled(window), placement)
            # Neither maximised nor iconified by a click that missed its button.
            self.assertEqual(window_property(window, "_NET_WM_STATE").split("=")[-1].strip(),
                             "")
            self.assertEqual(client_geometry(window)[2:], (520, 560))
            # Still the program's window, still answering.
            self.assertTrue(program.label(main, "Region:"))


if __name__ == "__main__":
    unittest.main(verbosity=2)
