#!/usr/bin/python3
"""Writes the fuzz targets' seed corpora (tests/fuzz/TARGET/corpus/). Run once when the
seeds change; the files are kept in the repository, so the test run needs no Python.
Inputs kept from fuzzing runs (regressions) sit beside them and are not written here."""
import io
import json
import os
import struct
import zlib
from pathlib import Path

from PIL import Image

HERE = Path(__file__).resolve().parent


def write(target, name, data):
    folder = HERE / target / "corpus"
    folder.mkdir(parents=True, exist_ok=True)
    if isinstance(data, str):
        data = data.encode("utf-8")
    (folder / name).write_bytes(data)


def png(mode, size=(8, 6), **save):
    img = Image.new(mode, size)
    w, h = size
    for y in range(h):
        for x in range(w):
            if mode in ("RGB", "RGBA"):
                px = (x * 30 % 256, y * 40 % 256, (x + y) * 20 % 256)
                img.putpixel((x, y), px + ((200,) if mode == "RGBA" else ()))
            elif mode == "P":
                img.putpixel((x, y), (x + y) % 4)
            elif mode == "1":
                img.putpixel((x, y), (x + y) % 2)
            else:
                img.putpixel((x, y), (x * 4000 + y) % (65536 if mode.startswith("I") else 256))
    if mode == "P":
        img.putpalette([0, 0, 0, 30, 200, 60, 210, 40, 40, 250, 250, 250])
    out = io.BytesIO()
    img.save(out, "PNG", **save)
    return out.getvalue()


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))


def hand_png(width, height, depth, colour, rows, palette=None):
    """A PNG made chunk by chunk, for forms Pillow does not write (2-bit grey, filters)."""
    out = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, 0))
    if palette:
        out += chunk(b"PLTE", palette)
    out += chunk(b"IDAT", zlib.compress(rows))
    return out + chunk(b"IEND", b"")


# JSON texts and value rendering.
for name, text in {
    "reply": '{"signal":"BUY","confidence":0.82,"pair":"EURUSD","rule_name":"trend"}',
    "nested": '{"a":[1,2.5,-0.0,true,false,null,{"b":"x\'y\\"z"}],"c":{}}',
    "numbers": "[0,-0,1e16,1e-5,123456789012345678901234,18446744073709551615,"
    "-9223372036854775808,9223372036854775808,0.1,2.5e-324,1.7976931348623157e308]",
    "strings": '["\\u0000\\u001f\\u007f\\u0080\\u009f","tab\\there","\\ud83d\\ude00","é€𝄞",""]',
    "duplicate": '{"k":1,"k":2}',
    "deep": "[" * 600 + "]" * 600,
    "deep_ok": "[" * 500 + "]" * 500,
    "not_json": "<html>502 Bad Gateway</html>",
    "top_string": '"  HOLD  "',
    "integer_text": " -42 ",
}.items():
    write("value", name, text)
write("value", "invalid_utf8", b'{"s":"\xff\xfe\xc0\x80\xed\xa0\x80"}')
write("value", "double_bits", struct.pack("<d", 1e-7) + b"rest")

# Settings files.
full = {
    "server_url": "https://api.tavro.example",
    "account_id": "acct-1",
    "api_key": "",
    "device_id": "win-0123456789ab",
    "interval_sec": 5,
    "risk_preset": "standard",
    "region": {"left": 10, "top": 20, "width": 640, "height": 400},
    "client_version": "1.46.0",
}
write("settings", "full", json.dumps(full, indent=2))
write("settings", "old_region", json.dumps({"region": {"x": "12", "y": 3.9, "width": True}}))
write("settings", "bad_region", json.dumps({"region": [1, 2, 3, 4]}))
write("settings", "extra_members", json.dumps({"api_key": 12345, "interval_sec": 0.5, "other": [None]}))
write("settings", "bom", b"\xef\xbb\xbf" + json.dumps(full).encode())
write("settings", "invalid_utf8", b'{"account_id":"\xff"}')
write("settings", "not_object", "[1,2,3]")
write("settings", "empty", b"")
write("settings", "crlf", json.dumps(full, indent=2).replace("\n", "\r\n"))


# Replies: selector byte (even: upload, odd: registry/risk), status (2 bytes), body.
def reply(upload, status, body):
    if isinstance(body, str):
        body = body.encode("utf-8")
    return bytes([0 if upload else 1]) + struct.pack(">H", status) + body


write("reply", "upload_ok", reply(True, 200, json.dumps({
    "signal": "SELL", "confidence": 0.71, "pair": "XAUUSD", "rule_name": "momentum",
    "frame": {"width": 640, "height": 400, "bytes": 10020}})))
write("reply", "upload_action", reply(True, 200, '{"action":"buy","instrument":"GBPUSD","rule":"r1","confidence":null}'))
write("reply", "upload_blank", reply(True, 200, '{"signal":"","pair":0,"confidence":false}'))
write("reply", "upload_html", reply(True, 502, "<html><body>502 Bad Gateway</body></html>"))
write("reply", "upload_list", reply(True, 200, "[1,2,3]"))
write("reply", "upload_bad_utf8", reply(True, 500, b"\xff\xfeerror \xc3"))
write("reply", "no_reply", reply(True, 0, "request failed: Couldn't connect to server"))
write("reply", "registry_active", reply(False, 200, '{"version":"V46","rulebooks":["a","b"],"updated":"2026-01-01"}'))
write("reply", "registry_pairs", reply(False, 200, '{"pairs":["EURUSD","XAUUSD"],"indicators_required":false}'))
write("reply", "risk", reply(False, 200, '{"risk_preset":"standard","calculated_lot_size":0.1,"plan_max_lot":1.0}'))
write("reply", "risk_refused", reply(False, 400, '{"error":"unknown risk preset","presets":["conservative"]}'))

# PNG frames: selector byte (even: checksums put right) and the PNG.
pngs = {
    "rgb": png("RGB"),
    "rgba": png("RGBA"),
    "grey": png("L"),
    "grey16": png("I;16"),
    "bilevel": png("1"),
    "palette": png("P", bits=2),
    "grey2_paeth": hand_png(5, 3, 2, 0, b"".join(bytes([f]) + bytes([0x1b, 0xe4]) for f in (4, 3, 1))),
    "grey_alpha": hand_png(3, 2, 8, 4, b"".join(bytes([2]) + bytes(range(6)) for _ in range(2))),
    "palette_out_of_range": hand_png(2, 1, 8, 3, b"\x00\x00\x05", palette=b"\x00\x00\x00" * 2),
}
for name, data in pngs.items():
    write("png", name, b"\x00" + data)
write("png", "bad_checksum", b"\x01" + pngs["rgb"][:-1] + b"\x00")
write("png", "truncated", b"\x00" + pngs["rgb"][:40])
write("png", "large_header", b"\x00" + hand_png(6000, 6000, 8, 2, b"\x00")[:33])


# Uploads: the boundary line, then the multipart body.
def multipart(boundary, parts):
    body = b""
    for name, filename, ctype, data in parts:
        body += b"--" + boundary + b"\r\n"
        disposition = b'Content-Disposition: form-data; name="' + name + b'"'
        if filename is not None:
            disposition += b'; filename="' + filename + b'"'
        body += disposition + b"\r\n"
        if ctype:
            body += b"Content-Type: " + ctype + b"\r\n"
        body += b"\r\n" + data + b"\r\n"
    return boundary + b"\n" + body + b"--" + boundary + b"--\r\n"


image = (b"image", b"chart.png", b"image/png", pngs["rgb"])
fields = [(b"account_id", None, None, b"acct-1"), (b"device_id", None, None, b"win-0123456789ab"),
          (b"platform", None, None, b"windows"), (b"captured_at_ms", None, None, b"1765700000000")]
write("upload", "frame", multipart(b"----tavro7d2a", [image] + fields + [(b"pair", None, None, b" EURUSD ")]))
write("upload", "instrument", multipart(b"b", [(b"instrument", None, None, b"XAUUSD"), image]))
write("upload", "no_image", multipart(b"xyz", fields))
write("upload", "not_png", multipart(b"xyz", [(b"image", b"chart.png", b"image/png", b"GIF89a")]))
write("upload", "image_as_field", multipart(b"q", [(b"image", None, None, pngs["grey"])]))


# Frame runs through one PNG encoder (fuzz_png_frames.cpp): per frame an action byte, then
# a size (width index, height kind, content), a stride's padding, and changes of three
# bytes each (kind, two place bytes), as the action asks.
WIDTH_INDEX = {1: 0, 5: 4, 640: 8, 1920: 10, 1921: 11, 1923: 12, 87381: 14, 100000: 15}
NEW_SIZE, NEW_STRIDE, START_OVER, START_OVER_LATE, REFUSED_FIRST, CONVERTED_TWICE = 1, 2, 4, 8, 16, 32


def frame(action, size=None, padding=None, changes=()):
    out = bytes([action | len(changes) << 6 if not action & CONVERTED_TWICE else action | (len(changes) - 1) << 6])
    if size:
        width, height_kind, content = size
        out += bytes([WIDTH_INDEX[width], height_kind, content])
    if padding is not None:
        out += bytes([padding])
    return out + b"".join(bytes(c) for c in changes)


EDGE, ANYWHERE, FIRST, LAST = 0, 8, 16, 24
NOISE, SOLID, LAST_RED, LAST_FOURTH, FIRST_BLUE, ONE_GREEN, FOURTH_BYTES, LINE = range(8)
write("png_frames", "screen_chart", b"".join([
    frame(0, (1920, 5, 1)),
    frame(0, changes=[(EDGE | LINE, 1, 2)]),
    frame(0, changes=[(EDGE | LAST_RED, 2, 0), (ANYWHERE | LINE | 64, 1, 7)]),
    frame(0, changes=[(FIRST | FOURTH_BYTES, 0, 0)]),
    frame(0, changes=[(LAST | ONE_GREEN, 3, 0), (ANYWHERE | NOISE, 1, 200), (EDGE | FIRST_BLUE, 5, 4)]),
]))
write("png_frames", "threshold", b"".join([
    frame(0, (1920, 0, 1)),
    frame(NEW_SIZE, (1920, 1, 1)),
    frame(0, changes=[(EDGE | LINE, 0, 2)]),
    frame(NEW_SIZE, (1920, 0, 1)),
    frame(NEW_SIZE, (1920, 2, 4)),
]))
write("png_frames", "one_pixel_wide", b"".join([
    frame(0, (1, 3, 2)),
    frame(0, changes=[(EDGE | NOISE, 7, 2)]),
    frame(0, changes=[(LAST | SOLID, 9, 0)]),
]))
write("png_frames", "very_wide", b"".join([
    frame(0, (100000, 1, 1)),
    frame(0, changes=[(EDGE | LINE, 3, 1)]),
    frame(NEW_SIZE, (87381, 4, 2), changes=[(EDGE | LAST_RED, 4, 2)]),
    frame(0, changes=[(EDGE | SOLID, 2, 2)]),
]))
write("png_frames", "noise_started_over", b"".join([
    frame(0, (1920, 5, 2)),
    frame(START_OVER_LATE, changes=[(EDGE | NOISE, 2, 2)]),
    frame(0, changes=[(EDGE | SOLID, 3, 3)]),
    frame(START_OVER, changes=[(ANYWHERE | LINE, 9, 9)]),
]))
write("png_frames", "refused_between", b"".join([
    frame(0, (1921, 3, 1)),
    frame(REFUSED_FIRST, changes=[(EDGE | LINE, 1, 2)]),
    frame(REFUSED_FIRST, changes=[(LAST | NOISE, 0, 0)]),
    frame(CONVERTED_TWICE, changes=[(EDGE | SOLID, 2, 1), (EDGE | LINE, 2, 3)]),
]))
write("png_frames", "strides", b"".join([
    frame(NEW_STRIDE, (1923, 1, 4), 0),
    frame(NEW_STRIDE, padding=12, changes=[(EDGE | LAST_FOURTH, 1, 1)]),
    frame(NEW_STRIDE, padding=4, changes=[(EDGE | LINE, 1, 3)]),
    frame(NEW_SIZE | NEW_STRIDE, (5, 1, 1), 40, changes=[(EDGE | ONE_GREEN, 1, 0)]),
]))
write("png_frames", "small_regions", b"".join([
    frame(0, (640, 6, 1)),
    frame(0, changes=[(ANYWHERE | LINE, 0, 3)]),
    frame(NEW_SIZE, (5, 6, 2)),
]))
