"""tavro-analysis-service driven over real loopback HTTP: the key check, every
endpoint's reply, the signal read from known pictures, refused uploads and the log."""

import io
import os
import struct
import subprocess
import sys
import tempfile
import unittest
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from charts import candle_chart  # noqa: E402
from service_process import ServiceProcess, multipart  # noqa: E402

BINARY = os.environ["TAVRO_SERVICE_BINARY"]
KEY = "demo-key-7f3a91"


def png_bytes(image, **options):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG", **options)
    return buffer.getvalue()


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def handmade_png(width, height, interlace=0, rows=None):
    """An RGB PNG written by hand, so headers can say what Pillow would never write."""
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, interlace)
    raw = rows if rows is not None else b"".join(b"\0" + b"\x10\x20\x30" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw))
            + chunk(b"IEND", b""))


def peak_memory_kib(pid):
    """The highest resident memory of a process so far (VmHWM), in KiB."""
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1])
    raise RuntimeError("no VmHWM for process %d" % pid)


class ServiceCase(unittest.TestCase):
    key = KEY

    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.service = ServiceProcess(BINARY, os.path.join(self.folder.name, "service.log"),
                                      key=self.key)

    def tearDown(self):
        self.assertEqual(self.service.stop(), 0)
        self.folder.cleanup()


class KeyCheck(ServiceCase):
    ENDPOINTS = [
        ("POST", "/tavro/analyze"),
        ("POST", "/api/devices/heartbeat"),
        ("GET", "/api/registry/active"),
        ("GET", "/api/registry/pairs"),
        ("GET", "/api/registry/rulebooks"),
        ("POST", "/api/account/risk_preset"),
        ("GET", "/api/account/status"),
    ]

    def test_every_endpoint_refuses_a_wrong_or_missing_key_with_json(self):
        for method, path in self.ENDPOINTS:
            for headers, message in [
                ({}, "missing API key"),
                ({"Authorization": "Bearer "}, "missing API key"),
                ({"Authorization": "Bearer wrong-key"}, "invalid API key"),
                ({"Authorization": "Bearer " + KEY + "x"}, "invalid API key"),
                ({"Authorization": "Basic " + KEY}, "missing API key"),
                # The bearer token decides when both headers are sent.
                ({"Authorization": "Bearer wrong", "X-API-Key": KEY}, "invalid API key"),
            ]:
                with self.subTest(method=method, path=path, headers=headers):
                    body = b"{}" if method == "POST" else None
                    status, reply = self.service.request(method, path, body=body,
                                                         content_type="application/json",
                                                         headers=headers)
                    self.assertEqual(status, 401)
                    self.assertEqual(reply, {"error": message})

    def test_the_right_key_is_accepted_in_either_header(self):
        for headers in [{"Authorization": "Bearer " + KEY},
                        {"Authorization": "bearer " + KEY},
                        {"X-API-Key": KEY}]:
            with self.subTest(headers=headers):
                status, _ = self.service.request("GET", "/api/registry/active", headers=headers)
                self.assertEqual(status, 200)


class AnyKey(ServiceCase):
    key = None

    def test_without_a_configured_key_any_non_empty_key_passes(self):
        self.assertEqual(self.service.request("GET", "/api/registry/active", key="anything")[0], 200)
        status, reply = self.service.request("GET", "/api/registry/active", key="  ")
        self.assertEqual((status, reply), (401, {"error": "missing API key"}))


class Endpoints(ServiceCase):
    def test_heartbeat_answers_and_counts_per_account(self):
        beat = {"device_id": "win-0123456789ab", "account_id": "51234567", "platform": "windows",
                "client_version": "1.46.0", "ts": 1797000000.25}
        for count in (1, 2):
            status, reply = self.service.request("POST", "/api/devices/heartbeat", key=KEY,
                                                 json_body=beat)
            self.assertEqual(status, 200)
            self.assertEqual(reply["ok"], True)
            self.assertEqual(reply["device_id"], "win-0123456789ab")
            self.assertEqual(reply["heartbeats"], count)
        status, reply = self.service.request("GET", "/api/account/status", key=KEY,
                                             query={"account_id": "51234567"})
        self.assertEqual(reply["heartbeats"], 2)

    def test_json_endpoints_refuse_a_body_that_is_not_a_json_object(self):
        for path in ("/api/devices/heartbeat", "/api/account/risk_preset"):
            for body in (b"not json", b"[1, 2]", b""):
                with self.subTest(path=path, body=body):
                    status, reply = self.service.request("POST", path, key=KEY, body=body,
                                                         content_type="application/json")
                    self.assertEqual(status, 400)
                    self.assertIn("error", reply)

    def test_active_registry(self):
        status, reply = self.service.request("GET", "/api/registry/active", key=KEY)
        self.assertEqual(status, 200)
        self.assertEqual(reply["registry"], "V46")
        self.assertGreater(reply["pairs"], 0)

    def test_pairs_tradeable_only_unless_asked_for_all(self):
        _, tradeable = self.service.request("GET", "/api/registry/pairs", key=KEY,
                                            query={"tradeable_only": "true"})
        _, everything = self.service.request("GET", "/api/registry/pairs", key=KEY,
                                             query={"tradeable_only": "false"})
        _, unasked = self.service.request("GET", "/api/registry/pairs", key=KEY)
        self.assertIs(tradeable["indicators_required"], False)
        self.assertTrue(tradeable["pairs"])
        self.assertTrue(all(p["tradeable"] for p in tradeable["pairs"]))
        self.assertTrue(any(not p["tradeable"] for p in everything["pairs"]))
        self.assertGreater(len(everything["pairs"]), len(tradeable["pairs"]))
        self.assertEqual(unasked, tradeable)

    def test_rulebooks_filtered_by_instrument(self):
        _, every = self.service.request("GET", "/api/registry/rulebooks", key=KEY)
        instruments = {r["instrument"] for r in every["rulebooks"]}
        self.assertGreater(len(instruments), 1)
        for asked, expected in [("EURUSD", "EURUSD"), ("xauusd", "XAUUSD"), ("NZDCAD", None)]:
            with self.subTest(instrument=asked):
                status, reply = self.service.request("GET", "/api/registry/rulebooks", key=KEY,
                                                     query={"instrument": asked})
                self.assertEqual(status, 200)
                self.assertEqual(reply["instrument"], asked)
                got = {r["instrument"] for r in reply["rulebooks"]}
                self.assertEqual(got, {expected} if expected else set())

    def test_risk_presets_give_lot_sizes_within_the_plan(self):
        for preset, lot in [("conservative", 0.02), ("standard", 0.05), ("aggressive", 0.1)]:
            with self.subTest(preset=preset):
                status, reply = self.service.request(
                    "POST", "/api/account/risk_preset", key=KEY,
                    json_body={"account_id": "51234567", "risk_preset": preset})
                self.assertEqual(status, 200)
                self.assertEqual(reply["calculated_lot_size"], lot)
                self.assertEqual(reply["plan_max_lot"], 2.0)
                _, account = self.service.request("GET", "/api/account/status", key=KEY,
                                                  query={"account_id": "51234567"})
                self.assertEqual(account["risk_preset"], preset)
        for preset in ("custom", "", " standard"):
            with self.subTest(preset=preset):
                status, reply = self.service.request(
                    "POST", "/api/account/risk_preset", key=KEY,
                    json_body={"account_id": "", "risk_preset": preset})
                self.assertEqual(status, 400)
                self.assertEqual(reply["presets"], ["conservative", "standard", "aggressive"])

    def test_account_status_without_an_account_id(self):
        status, reply = self.service.request("GET", "/api/account/status", key=KEY,
                                             query={"account_id": ""})
        self.assertEqual(status, 200)
        self.assertEqual(reply["account_id"], "")
        self.assertEqual(reply["risk_preset"], "standard")

    def test_unknown_path_gets_a_json_404(self):
        status, reply = self.service.request("GET", "/api/nothing", key=KEY)
        self.assertEqual((status, reply), (404, {"error": "no such endpoint"}))


class Analysis(ServiceCase):
    def analyse(self, png, fields=None):
        status, reply = self.service.upload(png, KEY, fields)
        self.assertEqual(status, 200, reply)
        return reply

    def test_signal_follows_the_latest_candles(self):
        cases = [(pattern, size, signal)
                 for pattern, signal in [("rising", "BUY"), ("falling", "SELL"),
                                         ("late_fall", "SELL"), ("late_rise", "BUY"),
                                         ("grey", "HOLD")]
                 for size in [(640, 400), (1203, 517), (97, 61)]]
        # Alternating candles balance out only over enough of them.
        cases += [("even", (640, 400), "HOLD"), ("even", (1203, 517), "HOLD")]
        for pattern, (width, height), signal in cases:
            with self.subTest(pattern=pattern, size=(width, height)):
                png = png_bytes(candle_chart(width, height, pattern))
                reply = self.analyse(png)
                self.assertEqual(reply["signal"], signal)
                self.assertEqual(reply["frame"], {"width": width, "height": height,
                                                  "bytes": len(png)})
                self.assertEqual(reply["pair"], "EURUSD")
                self.assertEqual(reply["rule_name"], "recent_candle_balance")
                self.assertGreaterEqual(reply["confidence"], 0)
                self.assertLessEqual(reply["confidence"], 1)
                if signal != "HOLD":
                    self.assertGreater(reply["confidence"], 0.5)
        grey = self.analyse(png_bytes(candle_chart(640, 400, "grey")))
        self.assertEqual(grey["confidence"], 0.0)

    def test_same_picture_same_reply(self):
        png = png_bytes(candle_chart(800, 450, "late_fall"))
        self.assertEqual(self.analyse(png), self.analyse(png))

    def test_every_png_colour_form_reads_the_same_picture(self):
        chart = candle_chart(333, 211, "rising")
        reference = self.analyse(png_bytes(chart))
        self.assertEqual(reference["signal"], "BUY")
        forms = {
            "rgba": chart.convert("RGBA"),
            # Few colours: Pillow writes 4-bit palette indexes.
            "palette 4-bit": chart.quantize(colors=8),
            "palette 8-bit": chart.quantize(colors=200),
        }
        for name, image in forms.items():
            with self.subTest(form=name):
                reply = self.analyse(png_bytes(image))
                self.assertEqual(reply["signal"], "BUY")
                self.assertEqual(reply["frame"]["width"], 333)
                self.assertEqual(reply["frame"]["height"], 211)
        # Grey pictures have no candle colours at all.
        for mode in ("L", "LA", "1", "I"):  # "I" is written as 16-bit grey
            with self.subTest(form=mode):
                image = chart.convert("L").convert(mode)
                reply = self.analyse(png_bytes(image))
                self.assertEqual((reply["signal"], reply["frame"]["width"]), ("HOLD", 333))
        # Filters and exact pixels: uncompressed rows versus Pillow's adaptive filters.
        self.assertEqual(self.analyse(png_bytes(chart, compress_level=0))["candles"],
                         reference["candles"])

    def test_pair_comes_from_the_form_when_sent(self):
        png = png_bytes(candle_chart(200, 120, "rising"))
        self.assertEqual(self.analyse(png, {"pair": "XAUUSD"})["pair"], "XAUUSD")
        self.assertEqual(self.analyse(png, {"instrument": "GBPUSD"})["pair"], "GBPUSD")

    def test_uploads_that_are_not_a_usable_png_get_400_json(self):
        good = png_bytes(candle_chart(64, 48, "rising"))
        bad_crc = bytearray(good)
        bad_crc[30] ^= 0xFF  # inside IHDR
        cases = {
            "text": (b"this is not a picture", "no PNG signature"),
            "jpeg": (b"\xff\xd8\xff\xe0" + good[4:], "no PNG signature"),
            "empty": (b"", "no PNG signature"),
            "signature only": (good[:8], "truncated PNG"),
            "truncated": (good[: len(good) // 2], "truncated PNG"),
            "bad checksum": (bytes(bad_crc), "bad chunk checksum"),
            "interlaced": (handmade_png(4, 4, interlace=1), "interlaced PNG is not supported"),
            "huge": (handmade_png(100000, 100000, rows=b""), "image too large"),
            "zero width": (handmade_png(0, 4, rows=b""), "bad image size"),
            "short data": (handmade_png(8, 8, rows=b"\0" * 10),
                           "image data does not inflate to the image size"),
            "bad filter": (handmade_png(2, 1, rows=b"\x07" + b"\0" * 6), "unknown row filter"),
        }
        for name, (data, reason) in cases.items():
            with self.subTest(case=name):
                status, reply = self.service.upload(data, KEY)
                self.assertEqual(status, 400)
                self.assertEqual(reply, {"error": "the image part is not a usable PNG: " + reason})
        # The handmade writer itself is sound.
        self.assertEqual(self.service.upload(handmade_png(8, 8), KEY)[0], 200)

    def test_image_data_too_short_for_its_header_takes_no_image_memory(self):
        # 8000 x 5000 RGB (120 MB of rows) declared, ten zero bytes of data sent.
        png = handmade_png(8000, 5000, rows=b"\0" * 10)
        before = peak_memory_kib(self.service.process.pid)
        status, reply = self.service.upload(png, KEY)
        self.assertEqual((status, reply), (400, {
            "error": "the image part is not a usable PNG: "
                     "image data does not inflate to the image size"}))
        grown = peak_memory_kib(self.service.process.pid) - before
        self.assertLess(grown, 32 * 1024, "peak memory grew by %d KiB" % grown)

    def test_uploads_without_an_image_part_get_400_json(self):
        body, content_type = multipart(None, {"account_id": "1"})
        status, reply = self.service.request("POST", "/tavro/analyze", key=KEY, body=body,
                                             content_type=content_type)
        self.assertEqual((status, reply), (400, {"error": "missing the image part"}))
        status, reply = self.service.request("POST", "/tavro/analyze", key=KEY,
                                             json_body={"image": "x"})
        self.assertEqual((status, reply), (400, {"error": "expected a multipart/form-data upload"}))


class RequestLog(ServiceCase):
    def test_one_line_per_request_without_the_key(self):
        png = png_bytes(candle_chart(321, 123, "rising"))
        headers = {"X-API-Key": KEY, "X-Device-Id": "win-0123456789ab", "X-Platform": "windows"}
        fields = {"account_id": "51234567", "captured_at_ms": "1797000000123"}
        self.service.upload(png, KEY, fields, headers=headers)
        self.service.request("GET", "/api/registry/pairs", key=KEY,
                             query={"tradeable_only": "true"})
        self.service.request("POST", "/api/devices/heartbeat", key=KEY,
                             json_body={"device_id": "win-0123456789ab"})
        self.service.request("GET", "/api/registry/active", key="wrong-" + KEY)
        self.service.request("GET", "/missing", key=KEY)

        with open(self.service.log_path, encoding="utf-8") as f:
            text = f.read()
        self.assertNotIn(KEY, text)
        entries = self.service.log_lines()
        self.assertEqual([(e["method"], e["path"], e["status"]) for e in entries], [
            ("POST", "/tavro/analyze", 200),
            ("GET", "/api/registry/pairs", 200),
            ("POST", "/api/devices/heartbeat", 200),
            ("GET", "/api/registry/active", 401),
            ("GET", "/missing", 404),
        ])
        upload = entries[0]
        self.assertEqual(upload["png"], {"width": 321, "height": 123, "bytes": len(png)})
        self.assertEqual(upload["form"], fields)
        self.assertEqual(upload["headers"]["X-Device-Id"], "win-0123456789ab")
        lowered = {name.lower() for e in entries for name in e["headers"]}
        self.assertNotIn("authorization", lowered)
        self.assertNotIn("x-api-key", lowered)
        self.assertEqual(entries[1]["query"], {"tradeable_only": "true"})
        self.assertEqual(entries[2]["body"], {"device_id": "win-0123456789ab"})
        self.assertIsInstance(upload["ts"], float)


class KeptUploads(unittest.TestCase):
    def test_every_analysed_png_is_kept_as_received_and_named_in_its_log_line(self):
        with tempfile.TemporaryDirectory() as folder:
            kept = os.path.join(folder, "kept")
            os.mkdir(kept)
            service = ServiceProcess(BINARY, os.path.join(folder, "service.log"), key=KEY,
                                     extra_args=("--keep-uploads", kept))
            try:
                pngs = [png_bytes(candle_chart(97, 61, "rising")),
                        png_bytes(candle_chart(40, 30, "falling"), optimize=True)]
                for png in pngs:
                    self.assertEqual(service.upload(png, KEY)[0], 200)
                self.assertEqual(service.upload(b"not a png", KEY)[0], 400)
                self.assertEqual(service.upload(pngs[0], "wrong-" + KEY)[0], 401)
            finally:
                self.assertEqual(service.stop(), 0)
            entries = service.log_lines()
            names = [e["png"]["kept"] for e in entries if "png" in e]
            self.assertEqual(names, [os.path.join(kept, "upload-%d.png" % n) for n in (1, 2)])
            for name, png in zip(names, pngs):
                with open(name, "rb") as f:
                    self.assertEqual(f.read(), png)
            self.assertEqual(sorted(os.listdir(kept)), ["upload-1.png", "upload-2.png"])


class CommandLine(unittest.TestCase):
    def run_service(self, *args):
        return subprocess.run([BINARY, *args], capture_output=True, text=True, timeout=20)

    def test_help_and_wrong_options(self):
        shown = self.run_service("--help")
        self.assertEqual(shown.returncode, 0)
        for option in ("--address", "--port", "--key", "--log", "--keep-uploads"):
            self.assertIn(option, shown.stdout)
        for args in (["--port", "70000"], ["--port", "x"], ["--port"], ["--frobnicate"],
                     ["--log", ""], ["--keep-uploads", ""], ["--keep-uploads"]):
            with self.subTest(args=args):
                refused = self.run_service(*args)
                self.assertEqual(refused.returncode, 2)
                self.assertIn("tavro-analysis-service:", refused.stderr)

    def test_a_port_in_use_or_an_unwritable_log_fails_clearly(self):
        with tempfile.TemporaryDirectory() as folder:
            first = ServiceProcess(BINARY, os.path.join(folder, "a.log"), key=KEY)
            try:
                port = first.url.rsplit(":", 1)[1]
                busy = self.run_service("--port", port, "--log", os.path.join(folder, "b.log"))
                self.assertEqual(busy.returncode, 1)
                self.assertIn("cannot listen", busy.stderr)
            finally:
                first.stop()
            unwritable = self.run_service("--port", "0", "--log",
                                          os.path.join(folder, "no", "such", "dir.log"))
            self.assertEqual(unwritable.returncode, 1)
            self.assertIn("cannot open the log file", unwritable.stderr)


if __name__ == "__main__":
    unittest.main()
