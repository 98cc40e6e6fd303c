"""The Windows program under Wine, driven as a person would, on the test desktop, at the
screen DPI that TAVRO_WINE_DPI names (96 when unset): the first start, the main window
that cannot be maximised, the form saved with the key in the Credential Manager, a region
laid over a chart and locked, START against the local analysis service (on Linux) with
the uploaded picture compared with the overlay's interior, STOP, Load registry, Apply
risk and closing the window.

Wine's windows are not on the accessibility bus: keys and xdotool drive them, and what
they did is read from the settings file, the signal file, the service's request log, the
Credential Manager (through a small probe program) and screenshots.

Environment: TAVRO_WINDOWS_BIN (the folder of tavro-capture.exe and its DLLs),
TAVRO_SERVICE_BINARY, TAVRO_ARTIFACTS, WINEPREFIX (a prepared prefix whose server runs).
"""

import io
import json
import os
import subprocess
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
from tavro_e2e import (_ordered, clear_root, client_geometry, signal_info,  # noqa: E402
                       differing_pixels, find_windows, move_window, require, resize_window,
                       screen_pixels, show_on_root, try_to_maximise, wait_settled,
                       window_gone, window_property)
from wine_tools import unix_path, wine, wine_folder  # noqa: E402

BIN = os.environ["TAVRO_WINDOWS_BIN"]
SERVICE = os.environ["TAVRO_SERVICE_BINARY"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", tempfile.gettempdir())
DPI = int(os.environ.get("TAVRO_WINE_DPI", "96"))
DESKTOP_KEY = r"HKCU\Control Panel\Desktop"
MAIN_TITLE = r"^TAVRO Capture — Windows"
OVERLAY_TITLE = r"^TAVRO V46 — drag over MT5 chart"
KEY = "e2e-wine-key-7d2a"
ACCOUNT = "51234567"
OVERLAY_SIZE = (640, 400)
OVERLAY_AT = (300, 440)





def read_bytes(path):
    try:
        with open(path, "rb") as f:
            return f.read()
    except OSError:
        return None


def keys(window, *names):
    """Presses keys in the window (activated first, so they reach it)."""
    subprocess.run(["xdotool", "windowactivate", "--sync", window], timeout=20, check=True)
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], timeout=20, check=True)
        time.sleep(0.15)


def type_into(window, text):
    """Replaces the focused entry's text."""
    keys(window, "ctrl+a", "BackSpace")
    subprocess.run(["xdotool", "type", "--delay", "30", text], timeout=60, check=True)
    time.sleep(0.15)


def overlay_interior(screen, placement):
    """(left, top, width, height) of the overlay's interior on the screen: the area its
    cyan background covers inside its X window. Wine draws the overlay's own frame (a
    caption and borders) inside that X window, so X's size of it is not the interior."""
    left, top, width, height = placement
    window = screen.crop((left, top, left + width, top + height))
    cyan = bytes(255 if p == (0, 200, 200) else 0 for p in window.getdata())
    box = Image.frombytes("L", window.size, cyan).getbbox()
    if box is None:
        raise AssertionError("the overlay's interior is not on the screen")
    return (left + box[0], top + box[1], box[2] - box[0], box[3] - box[1])


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


class WindowsProgramUnderWine(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        os.makedirs(ARTIFACTS, exist_ok=True)

        width, height = screen_pixels().size
        self.chart = candle_chart(width, height, "rising")
        chart_path = os.path.join(self.folder.name, "chart.png")
        self.chart.save(chart_path)
        show_on_root(chart_path)
        self.addCleanup(clear_root)

        # The Wine user's own folders, emptied of what an earlier run left there.
        self.settings_dir = os.path.join(wine_folder("LOCALAPPDATA"), "TAVRO_Capture")
        self.signal_path = os.path.join(wine_folder("USERPROFILE"), "AppData", "Roaming",
                                        "MetaQuotes", "Terminal", "Common", "Files",
                                        "tavro_signal.txt")
        self.info_path = os.path.join(os.path.dirname(self.signal_path), "tavro_signal_info.txt")
        for path in (os.path.join(self.settings_dir, "tavro_config.json"), self.signal_path,
                     self.info_path):
            if os.path.exists(path):
                os.remove(path)

        if DPI != 96:
            # Read by each Wine program as it starts; the xdisplay lock keeps every other
            # windowed test away meanwhile.
            code, out = wine("reg", "add", DESKTOP_KEY, "/v", "LogPixels", "/t", "REG_DWORD",
                             "/d", str(DPI), "/f")
            self.assertEqual(code, 0, out)
            self.addCleanup(wine, "reg", "delete", DESKTOP_KEY, "/v", "LogPixels", "/f")

        kept = os.path.join(self.folder.name, "uploads")
        os.mkdir(kept)
        self.service = ServiceProcess(SERVICE, os.path.join(self.folder.name, "service.log"),
                                      key=KEY, extra_args=("--keep-uploads", kept))
        self.addCleanup(self.service.stop)
        self.process = None
        self.addCleanup(self.end_program)

    def end_program(self):
        if self.process and self.process.poll() is None:
            self.process.kill()
            self.process.wait(10)

    @property
    def settings_path(self):
        return os.path.join(self.settings_dir, "tavro_config.json")

    def settings(self):
        """The settings file's members, or {} while there is none."""
        text = read_bytes(self.settings_path)
        return {} if text is None else dict(json.loads(text.decode("ascii"),
                                                       object_pairs_hook=_ordered))

    def stored_key(self):
        """What the Credential Manager holds for the program's settings folder."""
        code, out = wine(os.path.join(BIN, "credential_probe.exe"))
        self.assertEqual(code, 0, out)
        return out

    def paths_seen(self):
        return [e["path"] for e in self.service.log_lines()]

    def screenshot(self, name):
        screen_pixels().save(os.path.join(ARTIFACTS, "wine_road_%d_dpi_%s.png" % (DPI, name)))

    def test_the_windows_program_captures_a_locked_region_under_wine(self):
        started_at = time.monotonic()
        self.log = open(os.path.join(ARTIFACTS, "wine_road_%d_dpi_program.log" % DPI), "wb")
        self.addCleanup(self.log.close)
        self.process = subprocess.Popen(["wine", os.path.join(BIN, "tavro-capture.exe")],
                                        stdin=subprocess.DEVNULL, stdout=self.log,
                                        stderr=subprocess.STDOUT)
        main = require(lambda: find_windows(MAIN_TITLE), 60, "no main window under Wine")[0]
        print("main window after %.1f s" % (time.monotonic() - started_at))

        # The first start writes the settings file, Windows-style.
        first = require(lambda: read_bytes(self.settings_path), 20, "no settings file")
        self.assertIn(b"\r\n", first)
        self.assertNotIn(b"\n", first.replace(b"\r\n", b""), "a line ends without CR")
        self.assertEqual(self.settings()["api_key"], "")
        _, _, main_width, _ = wait_settled(main)
        # Out of the way of the region laid over the chart.
        move_window(main, self.chart.size[0] - main_width - 10, 40)
        main_placement = wait_settled(main)
        main_size = client_geometry(main)[2:]
        self.screenshot("first_start")

        # The main window has one size: its maximise button, a double click on its title
        # bar and the window menu leave it as it was.
        try_to_maximise(main)
        self.assertEqual(wait_settled(main), main_placement)
        self.assertEqual(client_geometry(main)[2:], main_size)
        self.assertNotIn("MAXIMIZED", window_property(main, "_NET_WM_STATE"))
        self.screenshot("after_maximise_tries")

        # The form, in its tab order: URL, account, key, interval, preset, then the buttons.
        keys(main)
        type_into(main, self.service.url)
        keys(main, "Tab")
        type_into(main, ACCOUNT)
        keys(main, "Tab")
        type_into(main, KEY)
        keys(main, "Tab")
        type_into(main, "2")
        keys(main, "Tab", "Tab", "space")  # the preset list, then Save
        saved = require(lambda: self.settings().get("server_url") == self.service.url
                        and self.settings(), 15, "Save did not store the form")
        self.assertEqual(saved["account_id"], ACCOUNT)
        self.assertEqual(saved["interval_sec"], 2)
        self.assertEqual(saved["api_key"], "")
        self.assertNotIn(KEY.encode(), read_bytes(self.settings_path))
        self.assertEqual(self.stored_key(), KEY)

        # Set chart region: the overlay, moved and sized over the chart, then locked.
        keys(main, "Tab", "space")
        overlay = require(lambda: find_windows(OVERLAY_TITLE), 20, "no overlay")[0]
        opened = wait_settled(overlay)
        time.sleep(0.5)
        # It opens with its interior on the default region, whatever the DPI.
        self.assertEqual(overlay_interior(screen_pixels(), opened), (200, 150, 640, 400))
        resize_window(overlay, *OVERLAY_SIZE)
        move_window(overlay, *OVERLAY_AT)
        placement = wait_settled(overlay)
        self.assertEqual(placement[2:], OVERLAY_SIZE)
        time.sleep(0.5)
        screen = screen_pixels()
        self.screenshot("overlay")
        interior = overlay_interior(screen, placement)
        keys(overlay, "space")
        require(lambda: window_gone(overlay), 15, "the overlay stayed open after LOCK REGION")
        region = dict(require(lambda: self.settings().get("region"), 10, "no region stored"))
        left, top, width, height = (region["left"], region["top"], region["width"],
                                    region["height"])
        # The interior as it shows on the screen, inside the frame Wine draws.
        self.assertEqual((left, top, width, height), interior)
        self.assertNotEqual((left, top), placement[:2])

        status, expected = self.service.upload(
            png_bytes(self.chart.crop((left, top, left + width, top + height))), KEY)
        self.assertEqual(status, 200)
        self.assertEqual(expected["signal"], "BUY", "the region holds no rising candles")

        # START (focus came back to "Set chart region": Load registry, Apply risk, START).
        keys(main, "Tab", "Tab", "Tab", "space")
        word = require(lambda: read_bytes(self.signal_path), 30, "no signal file")
        self.assertEqual(word, expected["signal"].encode() + b"\r\n")
        # Beside it, written just before it, with the Windows line end.
        info = signal_info(read_bytes(self.info_path).decode("ascii"), "\r\n")
        self.assertIsNotNone(info, repr(read_bytes(self.info_path)))
        self.assertEqual((info["word"], info["instrument"]), (expected["signal"], expected["pair"]))
        self.assertLess(abs(info["at"] - time.time()), 60)
        upload = self.service.wait_for_log(lambda e: e["path"] == "/tavro/analyze"
                                           and e["headers"].get("X-Platform"), timeout=30)
        self.assertIsNotNone(upload, "no upload from the program")
        self.assertEqual(upload["status"], 200)
        self.assertEqual((upload["png"]["width"], upload["png"]["height"]), (width, height))
        self.assertEqual(upload["headers"].get("User-Agent"), "TavroCapture-Win/1.46.0")
        self.assertEqual(upload["form"]["account_id"], ACCOUNT)
        # What was captured is what the interior framed, pixel for pixel; the picture at the
        # overlay's outer corner (the X window Wine draws its frame in) is not.
        with Image.open(upload["png"]["kept"]) as sent:
            framed = self.chart.crop((left, top, left + width, top + height))
            self.assertEqual(differing_pixels(sent, framed), 0)
            self.assertEqual(differing_pixels(sent, screen_pixels().crop(
                (left, top, left + width, top + height))), 0)
            outer = placement[:2]
            at_outer = self.chart.crop((outer[0], outer[1], outer[0] + width,
                                        outer[1] + height))
            print("FIGURES %d dpi: captured vs framed interior %d,%d %dx%d: %d pixels differ; "
                  "vs the rectangle at the overlay's outer corner %d,%d: %d of %d differ"
                  % (DPI, left, top, width, height, differing_pixels(sent, framed), outer[0],
                     outer[1], differing_pixels(sent, at_outer), width * height))
        self.assertIsNotNone(self.service.wait_for_log(
            lambda e: e["path"] == "/api/devices/heartbeat"), "no heartbeat after START")
        time.sleep(1.0)
        self.screenshot("capturing")

        # START, disabled, handed the focus on to the URL entry (STOP comes before it in
        # the circular tab order); STOP, disabled in turn, hands it back to the URL entry.
        keys(main, "shift+Tab", "space")
        time.sleep(1.0)
        uploads_at_stop = self.paths_seen().count("/tavro/analyze")
        keys(main, *(["Tab"] * 7), "space")  # Load registry
        self.assertIsNotNone(self.service.wait_for_log(
            lambda e: e["path"].startswith("/api/registry/pairs")), "Load registry sent nothing")
        keys(main, "Tab", "space")  # Apply risk
        risk = self.service.wait_for_log(lambda e: e["path"] == "/api/account/risk_preset")
        self.assertIsNotNone(risk, "Apply risk sent nothing")
        self.assertEqual(risk["status"], 200)
        time.sleep(1.0)
        self.screenshot("after_risk")
        # At 2 s a cycle a loop still running would have sent more by now.
        time.sleep(4.0)
        self.assertLessEqual(self.paths_seen().count("/tavro/analyze"), uploads_at_stop + 1)
        self.assertNotIn(KEY, open(self.service.log_path, encoding="utf-8").read())

        # Set chart region again (Load registry, then the button before it), locked where
        # it opened: the default region replaces the one locked above.
        keys(main, "shift+Tab", "shift+Tab", "space")
        unmoved = require(lambda: find_windows(OVERLAY_TITLE), 20, "no second overlay")[0]
        wait_settled(unmoved)
        keys(unmoved, "space")
        require(lambda: window_gone(unmoved), 15, "the overlay stayed open after LOCK REGION")
        self.assertEqual(require(lambda: dict(self.settings().get("region"))["left"] == 200
                                 and dict(self.settings().get("region")), 10,
                                 "the unmoved overlay's region was not stored"),
                         {"left": 200, "top": 150, "width": 640, "height": 400})

        keys(main, "alt+F4")
        self.assertEqual(self.process.wait(timeout=30), 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)
