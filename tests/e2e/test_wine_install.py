"""The Windows packages under Wine: the zip holds the program, what it loads and the
resource folders; the installer installs silently for the user alone, the installed
program starts and closes, and the uninstaller removes what was installed while the
user's settings file and API key stay.

Environment: TAVRO_WINDOWS_BIN (the build's bin folder, for the credential probe),
TAVRO_INSTALLER, TAVRO_ZIP, TAVRO_ARTIFACTS, WINEPREFIX (a prepared prefix whose server
runs), DISPLAY (the test desktop).
"""

import os
import subprocess
import sys
import time
import unittest
import zipfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavro_e2e import find_windows, require, screen_pixels, wait_settled  # noqa: E402

BIN = os.environ["TAVRO_WINDOWS_BIN"]
INSTALLER = os.environ["TAVRO_INSTALLER"]
ZIP = os.environ["TAVRO_ZIP"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", "/tmp")
MAIN_TITLE = r"^TAVRO Capture — Windows"
UNINSTALL_KEY = r"HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\TAVRO Capture"


def wine(*args, timeout=120):
    done = subprocess.run(["wine", *args], capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def wine_folder(variable):
    _, out = wine("cmd", "/c", "echo %" + variable + "%")
    done = subprocess.run(["winepath", "-u", out.strip()], capture_output=True, text=True,
                          timeout=60)
    return done.stdout.strip()


def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


class Packages(unittest.TestCase):
    def test_the_zip_holds_the_program_what_it_loads_and_the_resources(self):
        with zipfile.ZipFile(ZIP) as archive:
            names = archive.namelist()
        top = "TAVRO_Capture-1.46.0-win64/"
        inside = {n[len(top):] for n in names if n.startswith(top)}
        self.assertEqual(len(inside), len(names), "everything sits in one top folder")
        for needed in ("bin/tavro-capture.exe", "bin/Qt6Core.dll", "bin/Qt6Gui.dll",
                       "bin/Qt6Widgets.dll", "bin/platforms/qwindows.dll", "bin/libcurl.dll",
                       "bin/libssl-3-x64.dll", "bin/libcrypto-3-x64.dll",
                       "bin/libstdc++-6.dll", "bin/libgcc_s_seh-1.dll",
                       "bin/libwinpthread-1.dll"):
            self.assertIn(needed, inside)
        for folder in ("mq5/", "guides/", "assets/"):
            self.assertTrue(any(n.startswith(folder) and not n.endswith("/") for n in inside),
                            "no files under %s" % folder)
        # Test programs and QtTest stay out of what traders get.
        self.assertFalse([n for n in inside if "test" in n.lower() and n.endswith(".dll")])
        self.assertFalse([n for n in inside if n.endswith(".exe")
                          and n != "bin/tavro-capture.exe"])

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

        code, out = wine(INSTALLER, "/S")
        self.assertEqual(code, 0, out)
        program = os.path.join(programs, "bin", "tavro-capture.exe")
        for path in (program, os.path.join(programs, "bin", "platforms", "qwindows.dll"),
                     os.path.join(programs, "Uninstall.exe"),
                     os.path.join(menu, "TAVRO Capture.lnk"),
                     os.path.join(menu, "Uninstall TAVRO Capture.lnk")):
            self.assertTrue(os.path.exists(path), "not installed: %s" % path)
        for folder in ("mq5", "guides", "assets"):
            self.assertTrue(os.listdir(os.path.join(programs, folder)))
        code, out = wine("reg", "query", UNINSTALL_KEY)
        self.assertEqual(code, 0, "no uninstall entry for the user: %s" % out)
        self.assertIn("QuietUninstallString", out)

        # The installed program starts, shows its window and closes with code 0.
        process = subprocess.Popen(["wine", program], stdin=subprocess.DEVNULL,
                                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        try:
            main = require(lambda: find_windows(MAIN_TITLE), 60, "the installed program "
                           "showed no window")[0]
            wait_settled(main)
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


if __name__ == "__main__":
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(verbosity=2)
