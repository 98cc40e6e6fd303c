"""The product icon in src/icon/: its script draws the committed files again byte for
byte (so the build needs no Pillow), and what the shell reads from tavro.ico at each size
is what the script drew for that size."""

import io
import os
import subprocess
import sys
import tempfile
import unittest

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
ICON_FOLDER = os.path.join(ROOT, "src", "icon")
sys.path.insert(0, ICON_FOLDER)
import draw_icon  # noqa: E402

SCRIPT = os.path.join(ICON_FOLDER, "draw_icon.py")


def read(path):
    with open(path, "rb") as f:
        return f.read()


class Regenerate(unittest.TestCase):
    def test_the_script_draws_the_committed_files_again(self):
        with tempfile.TemporaryDirectory() as folder:
            subprocess.run([sys.executable, SCRIPT, folder], check=True, timeout=60)
            drawn = sorted(os.listdir(folder))
            self.assertEqual(drawn, sorted([draw_icon.ICO_NAME, draw_icon.WIZARD_NAME] +
                                           [draw_icon.png_name(s) for s in draw_icon.SIZES]))
            for name in drawn:
                with self.subTest(name=name):
                    self.assertTrue(read(os.path.join(folder, name)) ==
                                    read(os.path.join(ICON_FOLDER, name)),
                                    "src/icon/%s differs from what draw_icon.py draws; run it "
                                    "and commit the result" % name)

    def test_each_size_of_the_ico_is_the_one_drawn_for_it(self):
        ico = read(os.path.join(ICON_FOLDER, draw_icon.ICO_NAME))
        self.assertEqual(sorted(Image.open(io.BytesIO(ico)).ico.sizes()),
                         [(s, s) for s in draw_icon.SIZES])
        for size in draw_icon.SIZES:
            with self.subTest(size=size):
                entry = Image.open(io.BytesIO(ico))
                entry.size = (size, size)
                entry.load()
                drawn = Image.open(os.path.join(ICON_FOLDER, draw_icon.png_name(size)))
                self.assertEqual(drawn.size, (size, size))
                pairs = zip(entry.convert("RGBA").getdata(), drawn.convert("RGBA").getdata())
                differing = sum(a != b for a, b in pairs)
                self.assertEqual(differing, 0, "%d of %d pixels differ" % (differing, size * size))


if __name__ == "__main__":
    unittest.main()
