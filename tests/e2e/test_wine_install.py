"""The Windows packages under Wine: the zip holds the program, what it loads and the
resource folders; the installer installs silently for the user alone, its Start-menu
shortcut and its uninstall entry's icon name the installed program, the program starts
through the shortcut and closes, and the uninstaller removes what was installed while the
user's settings file and API key stay. The product icon (src/icon/) is the first icon of
the installer, the program and the uninstaller, the one both shortcuts and the uninstall
entry name, and the one the program's window shows.

Environment: TAVRO_WINDOWS_BIN (the build's bin folder, for the credential probe),
TAVRO_INSTALLER, TAVRO_ZIP, TAVRO_ARTIFACTS, WINEPREFIX (a prepared prefix whose server
runs), DISPLAY (the test desktop).
"""

import os
import shutil
import struct
import subprocess
import sys
import time
import unittest
import zipfile

from PIL import Image

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from pe_icons import first_icon_group, ico_images  # noqa: E402
from tavro_e2e import (find_windows, icon_differences, require, screen_pixels,  # noqa: E402
                       wait_settled, window_icons)
from wine_tools import unix_path, wine, wine_folder  # noqa: E402

ICON_FOLDER = os.path.join(os.path.dirname(os.path.dirname(HERE)), "src", "icon")
PRODUCT_ICON = os.path.join(ICON_FOLDER, "tavro.ico")

BIN = os.environ["TAVRO_WINDOWS_BIN"]
INSTALLER = os.environ["TAVRO_INSTALLER"]
ZIP = os.environ["TAVRO_ZIP"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", "/tmp")
MAIN_TITLE = r"^TAVRO Capture — Windows"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TAVRO Capture"




def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()



def shortcut_target(lnk_path):
    """The Windows path a shell link (.lnk) points at: its link information's local base
    path and common path suffix (the Shell Link Binary File Format)."""
    data = read_bytes(lnk_path)
    header_size, = struct.unpack_from("<I", data, 0)
    flags, = struct.unpack_from("<I", data, 20)
    has_id_list, has_link_info = flags & 0x1, flags & 0x2
    offset = header_size
    if has_id_list:
        id_list_size, = struct.unpack_from("<H", data, offset)
        offset += 2 + id_list_size
    if not has_link_info:
        raise AssertionError("the shortcut %s holds no link information" % lnk_path)
    info = data[offset:offset + struct.unpack_from("<I", data, offset)[0]]
    info_header_size, info_flags, _, base, _, suffix = struct.unpack_from("<6I", info, 4)
    if not info_flags & 0x1:
        raise AssertionError("the shortcut %s names no local path" % lnk_path)

    def ansi(at):
        return info[at:info.index(b"\0", at)].decode("latin-1")

    def wide(at):
        end = at
        while info[end:end + 2] != b"\0\0":
            end += 2
        return info[at:end].decode("utf-16-le")

    if info_header_size >= 0x24:
        base_wide, suffix_wide = struct.unpack_from("<2I", info, 28)
        return wide(base_wide) + wide(suffix_wide)
    return ansi(base) + ansi(suffix)


def shortcut_icon(lnk_path):
    """(Windows path, index) of the icon a shell link names, or None when it names none
    (the shell then shows the target's first icon)."""
    data = read_bytes(lnk_path)
    header_size, = struct.unpack_from("<I", data, 0)
    flags, = struct.unpack_from("<I", data, 20)
    index, = struct.unpack_from("<i", data, 56)
    offset = header_size
    if flags & 0x1:
        offset += 2 + struct.unpack_from("<H", data, offset)[0]
    if flags & 0x2:
        offset += struct.unpack_from("<I", data, offset)[0]
    unicode = flags & 0x80
    # The strings that follow, in their order: name, relative path, working folder,
    # arguments, icon location; each present when its flag is set.
    for flag in (0x4, 0x8, 0x10, 0x20, 0x40):
        if not flags & flag:
            continue
        count, = struct.unpack_from("<H", data, offset)
        offset += 2
        size = count * (2 if unicode else 1)
        text = data[offset:offset + size].decode("utf-16-le" if unicode else "latin-1")
        offset += size
        if flag == 0x40:
            # Wine counts the terminating NUL in; the format does not.
            return text.rstrip("\0"), index
    return None


def registry_text(key, name):
    """The text of one REG_SZ value, exactly as stored (blanks and tabs included)."""
    code, out = wine("reg", "query", key, "/v", name)
    if code != 0:
        raise AssertionError("no value %s under %s: %s" % (name, key, out))
    for line in out.splitlines():
        fields = line.lstrip().split("    ", 2)
        if fields[0] == name and len(fields) == 3 and fields[1] == "REG_SZ":
            return fields[2]
    raise AssertionError("no REG_SZ value %s in %r" % (name, out))


def icon_location(text):
    """(path, index) of an icon named as "path" or "path,index" (an uninstall entry's
    DisplayIcon)."""
    path, comma, index = text.rpartition(",")
    if comma and index.strip().lstrip("-").isdigit():
        return path, int(index)
    return text, 0


class Packages(unittest.TestCase):
    def assert_product_icon_first(self, program):
        """The first icon of `program` is the product icon, every size byte for byte."""
        name, images = first_icon_group(program)
        self.assertTrue(images, "%s holds no icon" % program)
        self.assertTrue(sorted(images) == sorted(ico_images(PRODUCT_ICON)),
                        "the first icon (%r) of %s is not src/icon/tavro.ico: sizes %s"
                        % (name, program, [(w, h, len(b)) for w, h, b in images]))

    def test_the_zip_holds_the_program_what_it_loads_and_the_resources(self):
        with zipfile.ZipFile(ZIP) as archive:
            names = archive.namelist()
        top = "TAVRO_Capture-1.46.0-win64/"
        inside = {n[len(top):] for n in names if n.startswith(top)}
        self.assertEqual(len(inside), len(names), "everything sits in one top folder")
        programs = ("bin/tavro-capture.exe", "bin/tavro-advisor-setup.exe",
                    "bin/tavro-install-helper.exe")
        for needed in programs + ("bin/Qt6Core.dll", "bin/Qt6Gui.dll", "bin/Qt6Widgets.dll",
                                  "bin/platforms/qwindows.dll", "bin/libcurl.dll",
                                  "bin/libssl-3-x64.dll", "bin/libcrypto-3-x64.dll",
                                  "bin/libstdc++-6.dll", "bin/libgcc_s_seh-1.dll",
                                  "bin/libwinpthread-1.dll"):
            self.assertIn(needed, inside)
        for folder in ("mq5/", "guides/", "assets/"):
            self.assertTrue(any(n.startswith(folder) and not n.endswith("/") for n in inside),
                            "no files under %s" % folder)
        # Test programs and QtTest stay out of what traders get.
        self.assertFalse([n for n in inside if "test" in n.lower() and n.endswith(".dll")])
        self.assertFalse([n for n in inside if n.endswith(".exe") and n not in programs])

    def test_install_start_and_uninstall_for_the_user_alone(self):
        programs = os.path.join(wine_folder("LOCALAPPDATA"), "Programs", "TAVRO Capture")
        menu = os.path.join(wine_folder("APPDATA"), "Microsoft", "Windows", "Start Menu",
                            "Programs", "TAVRO Capture")
        settings_dir = os.path.join(wine_folder("LOCALAPPDATA"), "TAVRO_Capture")
        settings = os.path.join(settings_dir, "tavro_config.json")

        # What the user had before: a settings file and a key in the Credential Manager.
        os.makedirs(settings_dir, exist_ok=True)
        with open(settings, "wb") as f:
            f.write(b'{\r\n  "server_url": "http://127.0.0.1:9",\r\n  "account_id": "7",\r\n'
                    b'  "api_key": "",\r\n  "device_id": "tavro-win-0123456789ab",\r\n'
                    b'  "interval_sec": 5,\r\n  "region": null\r\n}')
        before = read_bytes(settings)
        code, out = wine(os.path.join(BIN, "credential_probe.exe"), "--write", "kept-key-41")
        self.assertEqual(code, 0, out)

        self.assert_product_icon_first(INSTALLER)
        code, out = wine(INSTALLER, "/S")
        self.assertEqual(code, 0, out)
        program = os.path.join(programs, "bin", "tavro-capture.exe")
        uninstaller = os.path.join(programs, "Uninstall.exe")
        for path in (program, os.path.join(programs, "bin", "platforms", "qwindows.dll"),
                     uninstaller,
                     os.path.join(menu, "TAVRO Capture.lnk"),
                     os.path.join(menu, "Uninstall TAVRO Capture.lnk")):
            self.assertTrue(os.path.exists(path), "not installed: %s" % path)
        for folder in ("mq5", "guides", "assets"):
            self.assertTrue(os.listdir(os.path.join(programs, folder)))
        code, out = wine("reg", "query", UNINSTALL_KEY)
        self.assertEqual(code, 0, "no uninstall entry for the user: %s" % out)
        self.assertIn("QuietUninstallString", out)

        # The Start-menu shortcut and the uninstall entry's icon name the installed program.
        shortcut = os.path.join(menu, "TAVRO Capture.lnk")
        target = shortcut_target(shortcut)
        icon, icon_index = icon_location(registry_text(UNINSTALL_KEY, "DisplayIcon"))
        print("FIGURES shortcut target %r, DisplayIcon %r" % (target, icon))
        self.assertEqual(icon_index, 0)
        for name, path in (("shortcut target", target), ("DisplayIcon", icon)):
            self.assertFalse([c for c in path if ord(c) < 0x20],
                             "control characters in the %s %r" % (name, path))
            self.assertTrue(path.lower().endswith("\\bin\\tavro-capture.exe"), path)
            self.assertTrue(os.path.isfile(unix_path(path)), "%s %r: no such file" % (name, path))
            self.assertTrue(os.path.samefile(unix_path(path), program), path)
        self.assertEqual(shortcut_target(os.path.join(menu, "Uninstall TAVRO Capture.lnk")),
                         target[:-len("bin\\tavro-capture.exe")] + "Uninstall.exe")

        # Both shortcuts name the first icon of the program they start, which is the
        # product's; so is the program's, which the uninstall entry names.
        advisor_setup = os.path.join(programs, "bin", "tavro-advisor-setup.exe")
        for link, started in (("TAVRO Capture.lnk", program),
                              ("Uninstall TAVRO Capture.lnk", uninstaller),
                              ("Set up the advisor in MT5.lnk", advisor_setup)):
            with self.subTest(shortcut=link):
                named = shortcut_icon(os.path.join(menu, link))
                print("FIGURES %s icon %r" % (link, named))
                self.assertIsNotNone(named, "the shortcut names no icon")
                path, index = named
                self.assertEqual(index, 0)
                self.assertTrue(os.path.isfile(unix_path(path)), "%r: no such file" % path)
                self.assertTrue(os.path.samefile(unix_path(path), started), path)
        for installed in (program, uninstaller, advisor_setup):
            self.assert_product_icon_first(installed)

        # Started through the Start-menu shortcut, as a trader would: the window shows, and
        # closing it ends the program with code 0.
        process = subprocess.Popen(["wine", "start", "/wait", "/unix", shortcut],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            main = require(lambda: find_windows(MAIN_TITLE), 60, "the program started through "
                           "the Start-menu shortcut showed no window")[0]
            wait_settled(main)
            # Its window shows the product icon: Wine hands the window manager the sizes a
            # title bar and the task switcher take, each the one drawn for it.
            icons = require(lambda: window_icons(main), 10, "the window has no icon")
            print("FIGURES window icon sizes %s" % sorted(icons))
            self.assertTrue({(16, 16), (32, 32)} <= set(icons), sorted(icons))
            for (width, height), pixels in icons.items():
                with self.subTest(window_icon=width):
                    drawn = os.path.join(ICON_FOLDER, "tavro_%d.png" % width)
                    self.assertTrue(os.path.isfile(drawn), "no %d px icon is drawn" % width)
                    self.assertEqual(icon_differences(pixels, Image.open(drawn)), 0)
            screen_pixels().save(os.path.join(ARTIFACTS, "wine_installed_program.png"))
            subprocess.run(["xdotool", "windowactivate", "--sync", main], timeout=20)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "alt+F4"], timeout=20)
            self.assertEqual(process.wait(timeout=30), 0)
        finally:
            if process.poll() is None:
                process.kill()
        self.assertEqual(read_bytes(settings), before, "a second start rewrote the file")

        # The uninstaller runs from a copy of itself and returns at once: wait for its work.
        code, out = wine(os.path.join(programs, "Uninstall.exe"), "/S")
        self.assertEqual(code, 0, out)
        require(lambda: not os.path.exists(programs), 60, "the install folder stayed: %s"
                % (os.listdir(programs) if os.path.exists(programs) else ""))
        self.assertFalse(os.path.exists(menu), "the Start-menu folder stayed")
        code, _ = wine("reg", "query", UNINSTALL_KEY)
        self.assertNotEqual(code, 0, "the uninstall entry stayed")

        self.assertEqual(read_bytes(settings), before)
        code, out = wine(os.path.join(BIN, "credential_probe.exe"))
        self.assertEqual((code, out), (0, "kept-key-41"))

    def test_uninstall_from_a_folder_of_the_traders_keeps_their_files(self):
        """Typed on the folder page, the install folder may be one of the trader's own, with a
        bin folder of theirs: the uninstaller takes away what it installed and nothing else."""
        folder_win = "C:\\TradingDesk"  # /D= takes no quotes
        folder = unix_path(folder_win)
        shutil.rmtree(folder, ignore_errors=True)
        self.addCleanup(shutil.rmtree, folder, True)
        theirs = [os.path.join(folder, "bin", "orders.csv"),
                  os.path.join(folder, "bin", "scripts", "open.bat"),
                  os.path.join(folder, "bin", "platforms", "their-plugin.dll")]
        for path in theirs:
            os.makedirs(os.path.dirname(path), exist_ok=True)
            with open(path, "wb") as f:
                f.write(b"the trader's")
        code, out = wine(INSTALLER, "/S", "/D=" + folder_win, timeout=400)
        # A failed test leaves no installation that names this folder to the next ones.
        self.addCleanup(lambda: os.path.exists(os.path.join(folder, "Uninstall.exe")) and
                        wine(os.path.join(folder, "Uninstall.exe"), "/S", timeout=240))
        self.assertEqual(code, 0, out)
        self.assertTrue(os.path.exists(os.path.join(folder, "bin", "tavro-capture.exe")))

        code, out = wine(os.path.join(folder, "Uninstall.exe"), "/S", timeout=240)
        self.assertEqual(code, 0, out)
        require(lambda: not os.path.exists(os.path.join(folder, "Uninstall.exe")), 120,
                "the uninstaller did not finish")
        time.sleep(2)
        left = sorted(os.path.join(d, f) for d, _, fs in os.walk(folder) for f in fs)
        self.assertEqual(left, sorted(theirs))


if __name__ == "__main__":
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(verbosity=2)
