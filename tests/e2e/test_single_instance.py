"""One program per settings folder, on the test desktop: a second start while the first
runs (minimised) brings the first window back to the front and ends at once with status 0,
leaving one window; a program killed outright leaves no lock that blocks the next start.
Natively (TAVRO_PROGRAM_BINARY, a private LOCALAPPDATA) or, with TAVRO_WINDOWS_BIN, the
Windows program under Wine (the prefix's own folders; WINEPREFIX with its server running).
"""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavro_e2e import find_windows, require, wait_settled, wait_until, window_property  # noqa: E402

WINDOWS_BIN = os.environ.get("TAVRO_WINDOWS_BIN")
MAIN_TITLE = r"^TAVRO Capture — Windows"


def active_window():
    done = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True,
                          timeout=20)
    return done.stdout.strip()


def hidden(window):
    return "_NET_WM_STATE_HIDDEN" in window_property(window, "_NET_WM_STATE")


class OneInstance(unittest.TestCase):
    def setUp(self):
        self.home = tempfile.mkdtemp(prefix="tavro-instance-")
        self.addCleanup(shutil.rmtree, self.home, True)
        self.env = dict(os.environ)
        if WINDOWS_BIN:
            self.command = ["wine", os.path.join(WINDOWS_BIN, "tavro-capture.exe")]
        else:
            local = os.path.join(self.home, "AppData", "Local")
            os.makedirs(local)
            self.env.update({"LOCALAPPDATA": local, "HOME": self.home})
            self.command = [os.environ["TAVRO_PROGRAM_BINARY"]]
        self.processes = []
        self.addCleanup(self.stop_all)

    def start(self):
        process = subprocess.Popen(self.command, env=self.env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
                process.wait(timeout=30)
        wait_until(lambda: not find_windows(MAIN_TITLE), 30)

    def test_a_second_start_brings_the_first_window_forward(self):
        first = self.start()
        window = require(lambda: find_windows(MAIN_TITLE), 60, "no main window")[0]
        wait_settled(window)
        subprocess.run(["xdotool", "windowminimize", "--sync", window], timeout=20, check=True)
        require(lambda: hidden(window), 10, "the window did not minimise")

        started = time.monotonic()
        second = self.start()
        self.assertEqual(second.wait(timeout=60), 0)
        print("FIGURES the second start ended after %.1f s" % (time.monotonic() - started))
        require(lambda: not hidden(window), 20, "the first window stayed minimised")
        require(lambda: active_window() == window, 20, "the first window is not in front")
        time.sleep(1)
        self.assertEqual(find_windows(MAIN_TITLE), [window])
        self.assertIsNone(first.poll(), "the first program ended")

    def test_a_killed_program_leaves_no_lock(self):
        first = self.start()
        require(lambda: find_windows(MAIN_TITLE), 60, "no main window")
        if WINDOWS_BIN:
            # The Windows process itself, not only the loader that started it.
            subprocess.run(["wine", "taskkill", "/f", "/im", "tavro-capture.exe"],
                           capture_output=True, timeout=60)
        else:
            first.send_signal(signal.SIGKILL)
        first.wait(timeout=60)
        require(lambda: not find_windows(MAIN_TITLE), 30, "the killed program's window stayed")
        again = self.start()
        require(lambda: find_windows(MAIN_TITLE), 60, "the next start showed no window")
        self.assertIsNone(again.poll())


if __name__ == "__main__":
    unittest.main(verbosity=2)
