#!/usr/bin/python3
"""Draws the product's icon: a white T whose stem is a rising candle, on a navy rounded
square. Writes the Windows icon tavro.ico (every size the shell asks for), one PNG per
size for the window (Qt reads PNG without a plugin) and the bitmap of the installer's
welcome and finish pages. Deterministic: the same script and Pillow give the same bytes.

Each size is drawn on its own pixel grid rather than scaled from the largest, so the
small ones keep whole-pixel edges: at 16 px the T is a 10 x 3 bar over a 4 x 6 body.

Usage: /usr/bin/python3 draw_icon.py [OUT_FOLDER]            (needs Debian python3-pil;
           without a folder it writes into src/icon/ of the source tree)
       /usr/bin/python3 draw_icon.py --contact-sheet FILE.png  (every size, plain and
           enlarged, on light and dark backgrounds, to look at)"""

import io
import os
import struct
import sys

from PIL import Image, ImageDraw

ICON_FOLDER = os.path.dirname(os.path.abspath(__file__))
ICO_NAME = "tavro.ico"
WIZARD_NAME = "tavro_wizard.bmp"
SIZES = (16, 20, 24, 32, 40, 48, 64, 256)

# The shell reads sizes below 256 px as bitmaps; the 256 px one is stored as a PNG, which
# every Windows since Vista reads and which keeps the file small.
PNG_IN_ICO_FROM = 256

# Edges are drawn this many times finer and averaged down: rounded corners come out
# smooth while edges on whole pixels stay sharp.
SUPERSAMPLE = 8

NAVY = (18, 52, 86, 255)
WHITE = (255, 255, 255, 255)
GREEN = (46, 204, 113, 255)

# The mark on a 16-unit grid, centred across: (width, top, bottom) of the T's bar, the
# candle's body and its lower wick.
GRID = 16
CORNER_RADIUS = 3
MARK = (
    ((10, 3, 5.5), WHITE),
    ((4, 5.5, 11.5), GREEN),
    ((1.5, 11.5, 13.5), GREEN),
)

# The installer's welcome and finish pages show a bitmap of this size on their left.
WIZARD_SIZE = (164, 314)
WIZARD_MARK = 128
WIZARD_MARK_TOP = 48


def png_name(size):
    return "tavro_%d.png" % size


def whole_pixels(units, size):
    """A length on the 16-unit grid in whole pixels of an icon of `size`, halves up."""
    return int(units * size / GRID + 0.5)


def centred_width(units, size):
    """A width in whole pixels that centres exactly on `size` pixels: of the same parity
    as `size`, the nearest to the scaled width (the wider one on a tie)."""
    exact = units * size / GRID
    low = int(exact)
    candidates = [w for w in (low - 1, low, low + 1, low + 2) if w > 0 and (size - w) % 2 == 0]
    return min(candidates, key=lambda w: (abs(w - exact), -w))


def draw_icon(size):
    """The icon at `size` x `size` pixels, RGBA."""
    scale = SUPERSAMPLE
    fine = Image.new("RGBA", (size * scale, size * scale), (0, 0, 0, 0))
    draw = ImageDraw.Draw(fine)
    radius = max(2, whole_pixels(CORNER_RADIUS, size))
    draw.rounded_rectangle((0, 0, size * scale - 1, size * scale - 1), radius=radius * scale,
                           fill=NAVY)
    for (width_units, top_units, bottom_units), colour in MARK:
        width = centred_width(width_units, size)
        left = (size - width) // 2
        top, bottom = whole_pixels(top_units, size), whole_pixels(bottom_units, size)
        draw.rectangle((left * scale, top * scale, (left + width) * scale - 1,
                        bottom * scale - 1), fill=colour)
    return fine.resize((size, size), Image.BOX)


def draw_wizard():
    """The welcome and finish pages' bitmap: the mark on navy, near the top."""
    page = Image.new("RGBA", WIZARD_SIZE, NAVY)
    mark = draw_icon(WIZARD_MARK)
    page.alpha_composite(mark, ((WIZARD_SIZE[0] - WIZARD_MARK) // 2, WIZARD_MARK_TOP))
    return page.convert("RGB")


def png_bytes(image):
    buffer = io.BytesIO()
    image.save(buffer, format="PNG")
    return buffer.getvalue()


def bitmap_entry(image):
    """An icon entry as the shell's bitmap form: a BITMAPINFOHEADER of twice the height,
    the BGRA rows bottom up, then the 1-bit mask of transparent pixels (rows padded to
    four bytes) for readers that ignore alpha."""
    width, height = image.size
    header = struct.pack("<IiiHHIIiiII", 40, width, height * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    mask_rows = []
    mask_stride = ((width + 31) // 32) * 4
    for y in reversed(range(height)):
        row = bytearray()
        mask = bytearray(mask_stride)
        for x in range(width):
            r, g, b, a = image.getpixel((x, y))
            row += bytes((b, g, r, a))
            if a == 0:
                mask[x // 8] |= 0x80 >> (x % 8)
        rows.append(bytes(row))
        mask_rows.append(bytes(mask))
    return header + b"".join(rows) + b"".join(mask_rows)


def ico_bytes(images):
    """A .ico file holding `images` (RGBA, square), smallest first."""
    entries = [png_bytes(image) if image.size[0] >= PNG_IN_ICO_FROM else bitmap_entry(image)
               for image in images]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = len(directory) + 16 * len(images)
    for image, data in zip(images, entries):
        side = image.size[0]
        # A side of 256 is written as 0.
        directory += struct.pack("<BBBBHHII", side % 256, side % 256, 0, 0, 1, 32, len(data),
                                 offset)
        offset += len(data)
    return directory + b"".join(entries)


def icon_files():
    """Every file the script writes: name -> bytes."""
    images = [draw_icon(size) for size in SIZES]
    files = {ICO_NAME: ico_bytes(images)}
    for size, image in zip(SIZES, images):
        files[png_name(size)] = png_bytes(image)
    buffer = io.BytesIO()
    draw_wizard().save(buffer, format="BMP")
    files[WIZARD_NAME] = buffer.getvalue()
    return files


def contact_sheet():
    """Every size at its own size and enlarged eight times (whole pixels), on a light and
    a dark background, and the installer's page bitmap."""
    gap = 12
    enlarged = [draw_icon(size).resize((size * 8, size * 8), Image.NEAREST)
                for size in (16, 20, 24, 32)]
    band = max(SIZES) + 2 * gap
    width = max(sum(size + gap for size in SIZES) + gap,
                sum(image.size[0] + gap for image in enlarged) + gap + WIZARD_SIZE[0] + gap)
    height = 2 * band + max(max(i.size[1] for i in enlarged), WIZARD_SIZE[1]) + 2 * gap
    sheet = Image.new("RGBA", (width, height), (240, 240, 240, 255))
    sheet.paste((32, 32, 32, 255), (0, band, width, 2 * band))
    for row in range(2):
        x = gap
        for size in SIZES:
            sheet.alpha_composite(draw_icon(size), (x, row * band + gap))
            x += size + gap
    x, y = gap, 2 * band + gap
    for image in enlarged:
        sheet.alpha_composite(image, (x, y))
        x += image.size[0] + gap
    sheet.paste(draw_wizard(), (x, y))
    return sheet


def main(arguments):
    if arguments[:1] == ["--contact-sheet"] and len(arguments) == 2:
        contact_sheet().save(arguments[1])
        return 0
    if len(arguments) > 1 or arguments[:1] and arguments[0].startswith("-"):
        sys.stderr.write(__doc__.split("Usage: ", 1)[1])
        return 2
    folder = arguments[0] if arguments else ICON_FOLDER
    os.makedirs(folder, exist_ok=True)
    for name, data in icon_files().items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
