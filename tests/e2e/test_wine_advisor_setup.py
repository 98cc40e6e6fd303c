"""The advisor set-up through the real installer under Wine: a Wine profile with five MT5
terminal data folders under %APPDATA%\\MetaQuotes\\Terminal, whose origin.txt name
installation folders holding a stand-in MetaEditor64.exe (tests/advisor_setup) that
compiles, reports errors, writes no log, or hangs (until it is ended after a minute),
and one installation folder that is gone; one terminal holds a copy of the advisor the
trader edited and an older copy from the manual way. A silent install places every file of
the advisor byte for byte in each, leaves the trader's copy byte for byte and puts the new
version beside it in a folder of its own, calls each MetaEditor on the placed file and writes
the report; the Start-menu entry runs the set-up again in a console window that stays until
Enter; a silent uninstall takes away what was placed and keeps the trader's copies whole.

Environment: TAVRO_INSTALLER, TAVRO_METAEDITOR_STAND_IN (the stand-in's .exe), TAVRO_MQ5
(the distribution's mq5 folder), TAVRO_ARTIFACTS, WINEPREFIX (a prepared prefix whose server
runs), DISPLAY (the test desktop).
"""

import os
import shutil
import subprocess
import sys
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavro_e2e import find_windows, require, screen_pixels, wait_until  # noqa: E402
from wine_tools import prefix_programs, unix_path, windows_folder, wine  # noqa: E402

INSTALLER = os.environ["TAVRO_INSTALLER"]
STAND_IN = os.environ["TAVRO_METAEDITOR_STAND_IN"]
MQ5 = os.environ["TAVRO_MQ5"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", "/tmp")
WINDOW_TITLE = "^Set up the advisor in MT5$"
SOURCE, HEADER, PROGRAM = "TAVRO_Executor.mq5", "TavroSignal.mqh", "TAVRO_Executor.ex5"
# Every source of the advisor the installer carries, in the order the report names them.
SOURCES = sorted(n for n in os.listdir(MQ5) if n.lower().endswith((".mq5", ".mqh")))
NAMES = (", ".join(SOURCES[:-1]) + " and " + SOURCES[-1]) if len(SOURCES) > 1 else SOURCES[0]
EDITED = b"// TAVRO_Executor with the trader's own stop loss\r\n"





def read_bytes(path):
    with open(path, "rb") as f:
        return f.read()


def write_bytes(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def calls(installation):
    path = os.path.join(installation, "metaeditor-calls.txt")
    if not os.path.exists(path):
        return []
    return read_bytes(path).decode("utf-8").splitlines()


class Terminal:
    """A data folder and its installation folder, as Windows and Linux name them."""

    def __init__(self, appdata, terminal_id, installation, stand_in_mode):
        self.data_win = appdata + "\\MetaQuotes\\Terminal\\" + terminal_id
        self.data = unix_path(self.data_win)
        self.installation_win = installation
        self.installation = unix_path(installation)
        self.advisor = os.path.join(self.data, "MQL5", "Experts", "TAVRO")
        self.advisor_win = self.data_win + "\\MQL5\\Experts\\TAVRO"
        self.new = os.path.join(self.data, "MQL5", "Experts", "TAVRO (new)")
        self.new_win = self.data_win + "\\MQL5\\Experts\\TAVRO (new)"
        os.makedirs(os.path.join(self.data, "MQL5", "Experts"))
        os.makedirs(os.path.join(self.data, "MQL5", "Files"))
        write_bytes(os.path.join(self.data, "origin.txt"),
                    b"\xff\xfe" + installation.encode("utf-16-le"))
        if stand_in_mode:
            os.makedirs(self.installation)
            shutil.copyfile(STAND_IN, os.path.join(self.installation, "MetaEditor64.exe"))
            write_bytes(os.path.join(self.installation, "stand-in-mode.txt"),
                        stand_in_mode.encode())

    def name(self):
        return "MT5 in %s (data folder %s)" % (self.installation_win, self.data_win)


class AdvisorSetup(unittest.TestCase):
    def setUp(self):
        self.appdata = windows_folder("APPDATA")
        self.root = unix_path(self.appdata + "\\MetaQuotes\\Terminal")
        self.programs_win = "C:\\MT5 test terminals"
        self.programs = unix_path(self.programs_win)
        self.installed = os.path.join(unix_path(windows_folder("LOCALAPPDATA")), "Programs",
                                      "TAVRO Capture")
        self.menu = os.path.join(unix_path(self.appdata), "Microsoft", "Windows",
                                 "Start Menu", "Programs", "TAVRO Capture")
        for leftover in (self.root, self.programs):
            shutil.rmtree(leftover, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(shutil.rmtree, self.programs, True)
        os.makedirs(os.path.join(self.root, "Common", "Files"))

    def report_lines(self):
        with open(os.path.join(self.installed, "advisor-setup-report.txt"),
                  encoding="utf-8-sig", newline="") as f:
            text = f.read()
        self.assertTrue(text.endswith("\r\n"), text)
        return text[:-2].split("\r\n")

    def test_install_start_menu_and_uninstall(self):
        p = self.programs_win
        alpha = Terminal(self.appdata, "0A1B2C3D4E5F60718293A4B5C6D7E8F9",
                         p + "\\MT5 Ålpha Bröker", "ok")
        beta = Terminal(self.appdata, "1F2E3D4C5B6A79880796A5B4C3D2E1F0",
                        p + "\\MT5 Beta", "errors")
        gone = Terminal(self.appdata, "2C0FFEE0C0FFEE0C0FFEE0C0FFEE0C0F",
                        p + "\\MT5 Gone", None)
        silent = Terminal(self.appdata, "3D15C0DE3D15C0DE3D15C0DE3D15C0DE",
                          p + "\\MT5 Quiet", "no-log")
        stuck = Terminal(self.appdata, "4BADBEEF4BADBEEF4BADBEEF4BADBEEF",
                         p + "\\MT5 Stück", "hang")
        terminals = (alpha, beta, gone, silent, stuck)
        # Alpha: a copy the trader edited where the set-up puts the advisor, and an older
        # copy in Experts itself (the README's manual way).
        write_bytes(os.path.join(alpha.advisor, SOURCE), EDITED)
        write_bytes(os.path.join(alpha.data, "MQL5", "Experts", PROGRAM), b"old advisor")
        shipped = {n: read_bytes(os.path.join(MQ5, n)) for n in SOURCES}

        code, out = wine(INSTALLER, "/S", timeout=240)
        self.assertEqual(code, 0, out)
        # The hanging MetaEditor was ended, not left behind.
        require(lambda: not [line for line in prefix_programs()
                             if "MT5 Stück" in line and "MetaEditor64.exe" in line], 30,
                "the hanging MetaEditor is still running")

        # Every file in every terminal, byte for byte; alpha's beside the trader's copy,
        # which stays as it was.
        for terminal in terminals:
            folder = alpha.new if terminal is alpha else terminal.advisor
            for name, data in shipped.items():
                self.assertEqual(read_bytes(os.path.join(folder, name)), data)
        self.assertEqual(os.listdir(alpha.advisor), [SOURCE])
        self.assertEqual(read_bytes(os.path.join(alpha.advisor, SOURCE)), EDITED)
        self.assertEqual(read_bytes(os.path.join(alpha.data, "MQL5", "Experts", PROGRAM)),
                         b"old advisor")
        # Each terminal's own MetaEditor, called on the placed file with a log of ours.
        for terminal in (alpha, beta, silent, stuck):
            folder = alpha.new_win if terminal is alpha else terminal.advisor_win
            self.assertEqual(calls(terminal.installation), [
                '"%s\\MetaEditor64.exe" /compile:"%s\\%s" /log:"%s\\TAVRO_Executor.compile.log"'
                % (terminal.installation_win, folder, SOURCE, folder)])
        self.assertTrue(os.path.exists(os.path.join(alpha.new, PROGRAM)))

        lines = self.report_lines()
        print("REPORT of the silent install:\n" + "\n".join(lines))
        placed = "placed %s in MQL5\\Experts\\TAVRO" % NAMES
        by_hand = ("open TAVRO_Executor.mq5 in MetaEditor (F4 in the terminal) and compile it "
                   "(F7)")
        log = "\\TAVRO_Executor.compile.log"
        self.assertEqual(lines, [
            "Set up: %s: %s (new); left your own copy in MQL5\\Experts\\TAVRO as it is (yours: "
            "TAVRO_Executor.mq5); left the older copy MQL5\\Experts\\TAVRO_Executor.ex5 alone "
            "(the Navigator shows both; delete the one you do not use); compiled: 0 errors, 0 "
            "warnings." % (alpha.name(), placed),
            "Not set up: %s: %s; MetaEditor found 2 errors, 1 warning (see %s%s)."
            % (beta.name(), placed, beta.advisor_win, log),
            "Not set up: %s: %s; not compiled: there is no %s\\MetaEditor64.exe (the terminal "
            "was moved or removed); %s." % (gone.name(), placed, gone.installation_win, by_hand),
            "Not set up: %s: %s; not compiled: MetaEditor wrote no log (%s%s, exit code 0); %s."
            % (silent.name(), placed, silent.advisor_win, log, by_hand),
            "Not set up: %s: %s; not compiled: MetaEditor did not finish within 60 s and was "
            "ended; %s." % (stuck.name(), placed, by_hand),
            "The advisor is set up in 1 of 5 MT5 terminals.",
        ])

        # The Start-menu entry: the same set-up in a console window that stays until Enter;
        # the stuck MetaEditor works again by now.
        write_bytes(os.path.join(stuck.installation, "stand-in-mode.txt"), b"ok")
        shortcut = os.path.join(self.menu, "Set up the advisor in MT5.lnk")
        self.assertTrue(os.path.exists(shortcut))
        os.remove(os.path.join(self.installed, "advisor-setup-report.txt"))
        # (wine start returns without waiting for a console program started through a link.)
        process = subprocess.Popen(["wine", "start", "/unix", shortcut],
                                   stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        try:
            window = require(lambda: find_windows(WINDOW_TITLE), 60,
                             "the Start-menu entry showed no window")[0]
            require(lambda: os.path.exists(os.path.join(self.installed,
                                                        "advisor-setup-report.txt")),
                    60, "the Start-menu entry wrote no report")
            self.assertIsNone(wait_until(lambda: not find_windows(WINDOW_TITLE), 2),
                              "the window did not stay after the report")
            screen_pixels().save(os.path.join(ARTIFACTS, "wine_advisor_setup_window.png"))
            subprocess.run(["xdotool", "windowactivate", "--sync", window], timeout=20)
            subprocess.run(["xdotool", "key", "--clearmodifiers", "Return"], timeout=20)
            require(lambda: not find_windows(WINDOW_TITLE), 60, "Enter did not close the window")
            process.wait(timeout=60)
        finally:
            if process.poll() is None:
                process.kill()
        again = self.report_lines()
        print("REPORT of the Start-menu entry:\n" + "\n".join(again))
        # The set-up's own files from before are replaced in their folder of their own.
        self.assertEqual(again[0:4], lines[0:4])
        self.assertEqual(again[4:], [
            "Set up: %s: %s; compiled: 0 errors, 0 warnings." % (stuck.name(), placed),
            "The advisor is set up in 2 of 5 MT5 terminals."])
        self.assertEqual(len(calls(alpha.installation)), 2)
        self.assertFalse(os.path.exists(os.path.join(alpha.data, "MQL5", "Experts",
                                                     "TAVRO (new 2)")))

        # Uninstalling takes away what the set-up placed and compiled, and the folders it
        # made once empty; a folder holding a copy of the trader's keeps every program file.
        write_bytes(os.path.join(beta.advisor, HEADER), b"// edited after the set-up\n")
        code, out = wine(os.path.join(self.installed, "Uninstall.exe"), "/S", timeout=180)
        self.assertEqual(code, 0, out)
        require(lambda: not os.path.exists(self.installed), 60, "the install folder stayed: %s"
                % (os.listdir(self.installed) if os.path.exists(self.installed) else ""))
        self.assertFalse(os.path.exists(self.menu), "the Start-menu folder stayed")
        self.assertEqual(os.listdir(alpha.advisor), [SOURCE])
        self.assertEqual(read_bytes(os.path.join(alpha.advisor, SOURCE)), EDITED)
        self.assertFalse(os.path.exists(alpha.new))
        self.assertEqual(read_bytes(os.path.join(alpha.data, "MQL5", "Experts", PROGRAM)),
                         b"old advisor")
        self.assertEqual(sorted(os.listdir(beta.advisor)), SOURCES)
        self.assertEqual(read_bytes(os.path.join(beta.advisor, HEADER)),
                         b"// edited after the set-up\n")
        for terminal in (gone, silent, stuck):
            self.assertFalse(os.path.exists(terminal.advisor), "stayed: " + terminal.advisor)
            self.assertEqual(os.listdir(os.path.join(terminal.data, "MQL5", "Experts")), [])


if __name__ == "__main__":
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(verbosity=2)
