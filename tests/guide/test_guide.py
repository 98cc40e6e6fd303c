"""The chart colour guide mt5_color_match_guide.jpg: its script draws the committed file
again byte for byte, and tavro-analysis-service, over real loopback HTTP, reads the
guide's sample chart as the guide states."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tools", "guide"))
sys.path.insert(0, os.path.join(ROOT, "tests", "service"))
import draw_guide  # noqa: E402
from colour_table import read_colour_table  # noqa: E402
from service_process import ServiceProcess  # noqa: E402

SCRIPT = os.path.join(ROOT, "tools", "guide", "draw_guide.py")
COMMITTED = [os.path.join(ROOT, folder, draw_guide.GUIDE_NAME)
             for folder in draw_guide.GUIDE_FOLDERS]
KEY = "guide-key-5c21"


def read(path):
    with open(path, "rb") as f:
        return f.read()


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


class Regenerate(unittest.TestCase):
    def test_the_script_draws_the_committed_guide_again(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, SCRIPT, folder], check=True, timeout=60)
            drawn = read(os.path.join(folder, draw_guide.GUIDE_NAME))
        self.assertTrue(drawn.startswith(b"\xff\xd8\xff"))
        for path in COMMITTED:
            with self.subTest(path=os.path.relpath(path, ROOT)):
                self.assertTrue(read(path) == drawn,
                                "%s differs from what tools/guide/draw_guide.py draws; run it "
                                "and commit the result" % path)

    def test_the_guide_lists_every_setting_of_the_table(self):
        # The table is the guide's only source: a setting or colour it names must come
        # out in the picture, which changes its bytes.
        colours = read_colour_table()
        reference = draw_guide.guide_bytes(colours)
        for index, colour in enumerate(colours):
            with self.subTest(setting=colour.setting):
                changed = list(colours)
                changed[index] = colour.__class__(colour.kind, colour.rgb, colour.name + "X",
                                                  colour.setting, colour.role)
                self.assertNotEqual(draw_guide.guide_bytes(changed), reference)


class ServiceReadsSample(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.service = ServiceProcess(os.environ["TAVRO_SERVICE_BINARY"],
                                      os.path.join(self.folder.name, "service.log"), key=KEY)

    def tearDown(self):
        self.assertEqual(self.service.stop(), 0)
        self.folder.cleanup()

    def analyse(self, image):
        status, reply = self.service.upload(png_bytes(image), KEY)
        self.assertEqual(status, 200, reply)
        return reply

    def test_the_sample_in_the_guide_reads_as_stated(self):
        # Cut from the JPEG a trader looks at, with its compression on the colours.
        guide = Image.open(COMMITTED[0])
        self.assertEqual(guide.size, (draw_guide.WIDTH, draw_guide.HEIGHT))
        sample = guide.convert("RGB").crop(draw_guide.SAMPLE_BOX)
        reply = self.analyse(sample)
        self.assertEqual(reply["signal"], draw_guide.STATED_SIGNAL)
        # Falling candles among the latest are read as such, and still outweighed.
        self.assertGreater(reply["candles"]["falling_px"], 0)
        self.assertGreater(reply["candles"]["rising_px"], reply["candles"]["falling_px"])

    def test_the_sample_as_the_terminal_paints_it_reads_the_same(self):
        colours = read_colour_table()
        left, top, right, bottom = draw_guide.SAMPLE_BOX
        exact = self.analyse(draw_guide.draw_sample(colours, right - left, bottom - top))
        self.assertEqual(exact["signal"], draw_guide.STATED_SIGNAL)
        cut = self.analyse(Image.open(COMMITTED[0]).convert("RGB").crop(draw_guide.SAMPLE_BOX))
        # JPEG moves edge pixels only: the candle counts stay within a few per cent.
        for side in ("rising_px", "falling_px"):
            with self.subTest(side=side):
                self.assertAlmostEqual(cut["candles"][side] / exact["candles"][side], 1.0,
                                       delta=0.05)


if __name__ == "__main__":
    unittest.main()
