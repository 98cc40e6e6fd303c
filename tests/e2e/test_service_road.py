"""The whole road of a frame, on a private Xvfb desktop: a chart picture full-screen,
the local analysis service, and the real program driven as a person would (AT-SPI for
buttons and texts, xdotool for windows). A region locked over the chart and START must
bring the service's word for that picture into the signal file and the window."""

import json
import os
import re
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "service"))
from charts import candle_chart  # noqa: E402
from desktop import (Desktop, client_geometry, close_window, find_window,  # noqa: E402
                     frame_extents, move_window, resize_window, save_screenshot, wait_until)
from service_process import ServiceProcess  # noqa: E402

PROGRAM = os.environ["TAVRO_PROGRAM_BINARY"]
SERVICE = os.environ["TAVRO_SERVICE_BINARY"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", tempfile.gettempdir())
KEY = "e2e-key-5c1b"
ACCOUNT = "51234567"
SCREEN = (1920, 1080)
# Interior of the overlay, placed over the middle of the rising chart, away from the
# main window, which is moved to the right edge.
OVERLAY_CLIENT = (300, 440, 640, 400)
MAIN_WINDOW_AT = (1340, 40)


def signal_file(home):
    return os.path.join(home, "AppData", "Roaming", "MetaQuotes", "Terminal", "Common",
                        "Files", "tavro_signal.txt")


def read_text(path):
    try:
        with open(path, newline="") as f:
            return f.read()
    except OSError:
        return None


class WholeRoad(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.folder.name, "home")
        self.local = os.path.join(self.folder.name, "local")
        os.makedirs(self.home)
        self.processes = []

        self.chart_path = os.path.join(self.folder.name, "chart.png")
        self.chart = candle_chart(*SCREEN, "rising")
        self.chart.save(self.chart_path)
        self.start_process(["feh", "--fullscreen", "--hide-pointer", "--no-menus",
                            "--title", "chart", self.chart_path])
        self.assertTrue(wait_until(lambda: find_window("^chart$"), 15),
                        "feh did not show the chart")

        self.service = ServiceProcess(SERVICE, os.path.join(self.folder.name, "service.log"),
                                      key=KEY)
        env = dict(os.environ, HOME=self.home, LOCALAPPDATA=self.local,
                   QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")
        self.program = self.start_process([PROGRAM], env=env)
        self.desktop = Desktop("tavro-capture")
        self.window = self.desktop.wait_for_window("TAVRO Capture — Windows V1.46.0")

    def tearDown(self):
        self.service.stop()
        for process in reversed(self.processes):
            if process.poll() is None:
                process.terminate()
                try:
                    process.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    process.kill()
                    process.wait()
        self.folder.cleanup()

    def start_process(self, args, env=None):
        process = subprocess.Popen(args, env=env, stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        self.processes.append(process)
        return process

    def label(self, prefix):
        return self.desktop.label_text(self.window, prefix)

    def wait_label(self, prefix, expected, timeout=15):
        wait_until(lambda: self.label(prefix) == expected, timeout)
        self.assertEqual(self.label(prefix), expected)

    def lock_region_over_chart(self):
        self.desktop.press(self.window, "Set chart region")
        overlay = wait_until(lambda: find_window("^TAVRO V46 "), 10)
        self.assertTrue(overlay, "the overlay did not open")
        x, y, width, height = OVERLAY_CLIENT
        resize_window(overlay, width, height)
        move_window(overlay, x, y)
        self.assertTrue(wait_until(lambda: client_geometry(overlay)[2:] == (width, height), 10),
                        "overlay at %s" % (client_geometry(overlay),))
        extents = wait_until(lambda: frame_extents(overlay), 10)
        self.assertTrue(extents, "the overlay has no frame")
        client_x, client_y, _, _ = client_geometry(overlay)
        # The record starts at the frame's outer corner and has the interior's size.
        expected = (client_x - extents[0], client_y - extents[2], width, height)
        overlay_window = self.desktop.wait_for_window("TAVRO V46 — drag over MT5 chart, then Lock")
        self.desktop.press(overlay_window, "LOCK REGION")
        line = wait_until(lambda: self.label("Region: ") != "Region: 200,150 640×400"
                          and self.label("Region: "), 10)
        self.assertTrue(line, "the region line did not change")
        match = re.fullmatch(r"Region: (-?\d+),(-?\d+) (\d+)×(\d+)", line)
        self.assertTrue(match, line)
        region = tuple(int(v) for v in match.groups())
        self.assertEqual(region, expected)
        self.assertFalse(find_window("^TAVRO V46 "), "the overlay stayed open after the lock")
        return region

    def test_a_locked_region_over_a_chart_reaches_the_signal_file_and_the_window(self):
        main = wait_until(lambda: find_window("^TAVRO Capture "), 10)
        move_window(main, *MAIN_WINDOW_AT)
        self.desktop.set_text(self.window, "Server URL", self.service.url)
        self.desktop.set_text(self.window, "API Key", KEY)
        self.desktop.set_text(self.window, "Account ID", ACCOUNT)
        region = self.lock_region_over_chart()
        left, top, width, height = region

        # What the service says about exactly this part of the picture.
        crop = self.chart.crop((left, top, left + width, top + height))
        crop_path = os.path.join(self.folder.name, "region.png")
        crop.save(crop_path)
        with open(crop_path, "rb") as f:
            status, expected = self.service.upload(f.read(), KEY)
        self.assertEqual(status, 200)
        self.assertEqual(expected["signal"], "BUY", "the region does not hold rising candles")

        started = time.time()
        self.desktop.press(self.window, "START")
        path = signal_file(self.home)
        line = wait_until(lambda: read_text(path), 10)
        # One line: the word and the line end.
        self.assertEqual(line.rstrip("\r\n"), expected["signal"])
        self.assertTrue(line.endswith("\n"))

        upload = self.service.wait_for_log(
            lambda e: e["path"] == "/tavro/analyze" and e["headers"].get("X-Platform"))
        self.assertIsNotNone(upload, "no upload from the program")
        self.assertEqual(upload["status"], 200)
        self.assertEqual(upload["headers"].get("User-Agent"), "TavroCapture-Win/1.46.0")
        self.assertEqual(upload["png"]["width"], width)
        self.assertEqual(upload["png"]["height"], height)
        self.assertEqual(upload["form"]["account_id"], ACCOUNT)

        beat = self.service.wait_for_log(lambda e: e["path"] == "/api/devices/heartbeat")
        self.assertIsNotNone(beat, "no heartbeat after START")
        self.assertLess(beat["ts"] - started, 5.0)
        self.assertEqual(beat["body"]["account_id"], ACCOUNT)
        self.assertEqual(beat["status"], 200)

        self.wait_label("Signal: ", "Signal: %s  (%s)  [%s]" % (
            expected["signal"], expected["confidence"], expected["pair"]))
        diag = self.label("HTTP: ")
        self.assertRegex(diag, r"^HTTP: 200 · frames (\d+) · uploads \1 · recent_candle_balance$")
        self.assertEqual(self.label("Last upload"), "Last upload OK")

        save_screenshot(os.path.join(ARTIFACTS, "service_road_capturing.png"))

        self.desktop.press(self.window, "STOP")
        self.assertTrue(wait_until(lambda: self.desktop.can_press(self.window, "START"), 5))
        self.assertFalse(self.desktop.can_press(self.window, "STOP"))

        self.desktop.press(self.window, "Load registry")
        self.wait_label("Registry HTTP", "Registry HTTP 200/200 · tradeable pairs: 4 · "
                        "indicators_required=False · active={'registry': 'V46', 'source': "
                        "'local demo service', 'pairs': 5, 'rulebooks': 5}")
        self.wait_label("Registry loaded", "Registry loaded (V46 pairs + rulebooks).")

        self.desktop.press(self.window, "Apply risk")
        self.wait_label("Risk preset ", "Risk preset 'standard' → HTTP 200 lot=0.05 max=2.0")
        save_screenshot(os.path.join(ARTIFACTS, "service_road_after_risk.png"))

        # The key went to the secret store, not into the settings file or the log.
        with open(os.path.join(self.local, "TAVRO_Capture", "tavro_config.json")) as f:
            settings = json.load(f)
        self.assertEqual(settings["api_key"], "")
        self.assertEqual(settings["region"], dict(zip(("left", "top", "width", "height"), region)))
        with open(self.service.log_path) as f:
            self.assertNotIn(KEY, f.read())

        close_window(main)
        self.assertEqual(self.program.wait(timeout=15), 0)


if __name__ == "__main__":
    unittest.main()
