"""The whole road of a frame, on a private Xvfb desktop: a chart picture on the whole
screen, the local analysis service, and the real program driven as a person would
(AT-SPI for buttons, entries and lines, xdotool for windows). A region locked over the
chart and START must upload exactly the pixels the overlay's interior framed, and bring
the service's word for that picture into the signal file and the window."""

import io
import os
import re
import sys
import tempfile
import time
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.path.insert(0, os.path.join(HERE, "..", "service"))
from charts import candle_chart  # noqa: E402
from service_process import ServiceProcess  # noqa: E402
from tavro_e2e import (Program, clear_root, client_geometry, close_window, signal_info,  # noqa: E402
                       differing_pixels, find_windows, move_window, require, resize_window, screen_pixels, show_on_root,
                       wait_settled, wait_until, window_gone)

PROGRAM = os.environ["TAVRO_PROGRAM_BINARY"]
SERVICE = os.environ["TAVRO_SERVICE_BINARY"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", tempfile.gettempdir())
SCALE = os.environ.get("TAVRO_SCALE", "1")
MAIN_TITLE = r"^TAVRO Capture"
OVERLAY_SEARCH = "^TAVRO V46"
KEY = "e2e-key-5c1b"
ACCOUNT = "51234567"
# The overlay goes over the middle of the rising chart, left of the main window (which is
# 1040 pixels wide at scale 2).
OVERLAY_SIZE = (640, 400)
OVERLAY_AT = (200, 440)


def read_text(path):
    try:
        with open(path, newline="") as f:
            return f.read()
    except OSError:
        return None


def can_press(window, name):
    """Whether the button named `name` is enabled: a disabled Qt button offers no action."""
    pending = [window]
    while pending:
        node = pending.pop(0)
        if node is not None and node.getRoleName() == "push button" and node.name == name:
            action = node.queryAction()
            return "Press" in [action.getName(i) for i in range(action.nActions)]
        if node is not None:
            pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
    raise AssertionError("no button %r" % name)


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


class WholeRoad(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)

        width, height = screen_pixels().size
        self.chart = candle_chart(width, height, "rising")
        chart_path = os.path.join(self.folder.name, "chart.png")
        self.chart.save(chart_path)
        show_on_root(chart_path)
        self.addCleanup(clear_root)
        require(lambda: screen_pixels().tobytes() == self.chart.tobytes(), 10,
                "the chart did not reach the screen")

        kept = os.path.join(self.folder.name, "uploads")
        os.mkdir(kept)
        self.service = ServiceProcess(SERVICE, os.path.join(self.folder.name, "service.log"),
                                      key=KEY, extra_args=("--keep-uploads", kept))
        self.addCleanup(self.service.stop)
        self.program = Program(PROGRAM, {"QT_SCALE_FACTOR": SCALE})
        self.addCleanup(self.program.stop)
        self.main = self.program.start(MAIN_TITLE)
        self.main_window = require(lambda: find_windows(MAIN_TITLE), 10, "no main window")[0]

    def line(self, prefix):
        return self.program.label(self.main, prefix)

    def wait_line(self, prefix, expected, timeout=20):
        wait_until(lambda: self.line(prefix) == expected, timeout)
        self.assertEqual(self.line(prefix), expected)

    def uploads(self):
        return [e for e in self.service.log_lines() if e["path"] == "/tavro/analyze"
                and e["headers"].get("X-Platform")]

    def signal_file(self, name="tavro_signal.txt"):
        return os.path.join(self.program.home, "AppData", "Roaming", "MetaQuotes", "Terminal",
                            "Common", "Files", name)

    def lock_region_over_chart(self):
        """Lays the overlay over the chart and locks it; returns the region the window shows
        and the outer corner of the overlay's frame."""
        self.program.press(self.main, "Set chart region")
        window = require(lambda: find_windows(OVERLAY_SEARCH), 10, "no overlay opened")[0]
        wait_settled(window)
        resize_window(window, *OVERLAY_SIZE)
        move_window(window, *OVERLAY_AT)
        outer = wait_settled(window)[:2]
        # The interior: the client window inside the window manager's frame.
        placement = client_geometry(window)
        self.assertEqual(placement[2:], OVERLAY_SIZE)
        self.assertNotEqual(placement[:2], outer)

        self.program.press(self.program.window(OVERLAY_SEARCH), "LOCK REGION")
        require(lambda: window_gone(window), 10, "the overlay stayed open after LOCK REGION")
        line = require(lambda: re.fullmatch(r"Region: (-?\d+),(-?\d+) (\d+)×(\d+)",
                                            self.line("Region:") or ""), 10,
                       "region line: %r" % self.line("Region:"))
        region = tuple(int(v) for v in line.groups())
        self.assertEqual(region, placement)
        return region, outer

    def test_a_locked_region_over_a_chart_reaches_the_signal_file_and_the_window(self):
        _, _, main_width, _ = wait_settled(self.main_window)
        move_window(self.main_window, self.chart.size[0] - main_width - 10, 40)
        wait_settled(self.main_window)
        self.program.set_text(self.main, "Server URL", self.service.url)
        self.program.set_text(self.main, "API Key", KEY)
        self.program.set_text(self.main, "Account ID", ACCOUNT)
        self.program.set_text(self.main, "Interval (sec)", "2")
        region, outer = self.lock_region_over_chart()
        left, top, width, height = region

        # What the service says about exactly this part of the picture.
        status, expected = self.service.upload(
            png_bytes(self.chart.crop((left, top, left + width, top + height))), KEY)
        self.assertEqual(status, 200)
        self.assertEqual(expected["signal"], "BUY", "the region holds no rising candles")

        started = time.time()
        self.program.press(self.main, "START")
        line = require(lambda: read_text(self.signal_file()), 15, "no signal file")
        # The advisor reads exactly the word and CR LF, on every platform.
        self.assertEqual(line, expected["signal"] + "\r\n")
        self.assertTrue(line.endswith("\n"))
        # Beside it, written just before it: the word, the pair the window shows and when,
        # with this platform's line end.
        info_path = self.signal_file("tavro_signal_info.txt")
        info = signal_info(read_text(info_path), "\n")
        self.assertIsNotNone(info, repr(read_text(info_path)))
        self.assertEqual((info["word"], info["instrument"]), (expected["signal"], expected["pair"]))
        self.assertLess(abs(info["at"] - time.time()), 60)

        upload = self.service.wait_for_log(lambda e: e["path"] == "/tavro/analyze"
                                           and e["headers"].get("X-Platform"))
        self.assertIsNotNone(upload, "no upload from the program")
        self.assertEqual(upload["status"], 200)
        self.assertEqual(upload["headers"].get("User-Agent"), "TavroCapture-Win/1.46.0")
        self.assertEqual(upload["png"]["width"], width)
        self.assertEqual(upload["png"]["height"], height)
        self.assertEqual(upload["form"]["account_id"], ACCOUNT)
        # What was captured is what the interior framed, pixel for pixel, and the picture
        # under the frame's outer corner would not have been.
        with Image.open(upload["png"]["kept"]) as sent:
            framed = self.chart.crop((left, top, left + width, top + height))
            self.assertEqual(differing_pixels(sent, framed), 0)
            self.assertEqual(differing_pixels(sent, screen_pixels().crop(
                (left, top, left + width, top + height))), 0)
            at_outer = self.chart.crop((outer[0], outer[1], outer[0] + width, outer[1] + height))
            print("FIGURES scale %s: captured vs framed interior %d,%d %dx%d: %d pixels differ; "
                  "vs the rectangle at the frame's outer corner %d,%d: %d of %d differ"
                  % (SCALE, left, top, width, height, differing_pixels(sent, framed), outer[0],
                     outer[1], differing_pixels(sent, at_outer), width * height))

        beat = self.service.wait_for_log(lambda e: e["path"] == "/api/devices/heartbeat")
        self.assertIsNotNone(beat, "no heartbeat after START")
        self.assertEqual(beat["status"], 200)
        self.assertEqual(beat["body"]["account_id"], ACCOUNT)
        # The first one goes at START, not a heartbeat period (30 s) later.
        self.assertLess(beat["ts"] - started, 10.0)

        self.wait_line("Signal:", "Signal: %s  (%s)  [%s]" % (
            expected["signal"], expected["confidence"], expected["pair"]))
        self.assertRegex(self.line("HTTP:"),
                         r"^HTTP: 200 · frames (\d+) · uploads \1 · recent_candle_balance$")
        self.assertEqual(self.line("Last upload"), "Last upload OK")
        screen_pixels().save(os.path.join(ARTIFACTS, "service_road_capturing_scale_%s.png" % SCALE))

        later = require(lambda: (lambda i: i if i and i["seq"] > info["seq"] else None)(
            signal_info(read_text(info_path), "\n")), 20, "the info file's seq did not grow")
        self.assertEqual(later["word"], expected["signal"])

        self.program.press(self.main, "STOP")
        require(lambda: can_press(self.main, "START"), 10, "START stayed disabled after STOP")
        stopped = time.monotonic()
        self.assertFalse(can_press(self.main, "STOP"))
        uploads_at_stop = len(self.uploads())

        self.program.press(self.main, "Load registry")
        self.wait_line("Registry HTTP", "Registry HTTP 200/200 · tradeable pairs: 4 · "
                       "indicators_required=False · active={'registry': 'V46', 'source': "
                       "'local demo service', 'pairs': 5, 'rulebooks': 5}")
        self.wait_line("Registry loaded", "Registry loaded (V46 pairs + rulebooks).")

        self.program.press(self.main, "Apply risk")
        self.wait_line("Risk preset '", "Risk preset 'standard' → HTTP 200 lot=0.05 max=2.0")
        screen_pixels().save(os.path.join(ARTIFACTS, "service_road_after_risk_scale_%s.png" % SCALE))

        # Beyond the cycle that may have been under way at STOP, nothing more is sent: a
        # loop still running would have sent three more in these 7 s at 2 s a cycle.
        time.sleep(max(0.0, stopped + 7.0 - time.monotonic()))
        self.assertLessEqual(len(self.uploads()), uploads_at_stop + 1)

        # The key went to the secret store, not into the settings file or the log.
        settings = self.program.settings()
        self.assertEqual(settings.get("api_key"), "")
        self.assertEqual(list(settings.get("region")),
                         list(zip(("left", "top", "width", "height"), region)))
        self.assertNotIn(KEY, read_text(self.service.log_path))

        close_window(self.main_window)
        self.assertEqual(self.program.process.wait(timeout=15), 0)


if __name__ == "__main__":
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(verbosity=2)
