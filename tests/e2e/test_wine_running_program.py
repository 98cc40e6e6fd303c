"""The installer and the uninstaller under Wine over a TAVRO Capture that runs, as on a
trader's desk: upgrading silently and through the installer's pages while the program
captures (the old files replaced, the program started again, one window), uninstalling
silently while it runs (nothing of it left), an upgrade while the Start-menu set-up waits
for Enter, and the installer's details list read while the set-up runs with five hanging
MetaEditors (each terminal's line as soon as the set-up writes it, the page kept until the
user moves on, the last page naming what was not set up).

The installed files are marked before each upgrade (bytes appended, which Windows ignores),
so a file still marked was not replaced. Wine's windows are not on the accessibility bus:
the pages are read with tests/support/window_text_probe.cpp and driven with xdotool.

Environment: TAVRO_WINDOWS_BIN (the build's bin folder: the program as built, the
credential and window probes), TAVRO_INSTALLER, TAVRO_METAEDITOR_STAND_IN, TAVRO_MQ5,
TAVRO_CLIENT_TEST_SERVER, TAVRO_ARTIFACTS, WINEPREFIX (a prepared prefix whose server runs),
DISPLAY (the test desktop).
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavro_e2e import find_windows, require, screen_pixels, wait_settled, wait_until  # noqa: E402
from test_wine_advisor_setup import Terminal, read_bytes  # noqa: E402
from wine_tools import prefix_programs, unix_path, windows_folder, wine  # noqa: E402

BIN = os.environ["TAVRO_WINDOWS_BIN"]
INSTALLER = os.environ["TAVRO_INSTALLER"]
SERVER = os.environ["TAVRO_CLIENT_TEST_SERVER"]
ARTIFACTS = os.environ.get("TAVRO_ARTIFACTS", "/tmp")
MAIN_TITLE = r"^TAVRO Capture — Windows"
SETUP_TITLE = "TAVRO Capture 1.46.0 Setup"
UNINSTALL_TITLE = "TAVRO Capture 1.46.0 Uninstall"
MARK = b"\0marked before the upgrade"
# Files the upgrade must replace: the program, a DLL it loads, the advisor set-up.
MARKED = ("tavro-capture.exe", "Qt6Core.dll", "libcurl.dll", "tavro-advisor-setup.exe")


def keys(window, *names):
    subprocess.run(["xdotool", "windowactivate", "--sync", window], timeout=20, check=True)
    for name in names:
        subprocess.run(["xdotool", "key", "--clearmodifiers", name], timeout=20, check=True)
        time.sleep(0.2)


def page(title):
    """What the installer's windows whose title starts with `title` show: its texts, ticked boxes and the
    details list's items, as (kind, text) pairs; [] while no such window shows."""
    done = subprocess.run(["wine", os.path.join(BIN, "window_text_probe.exe"), title],
                          capture_output=True, timeout=60)
    lines = done.stdout.decode("utf-8", "replace").splitlines()
    return [tuple(line.split(" ", 1)) if " " in line else (line, "") for line in lines]


def texts(shown):
    return [text for kind, text in shown if kind == "TEXT"]


def items(shown):
    """The details list's lines; nsExec keeps the byte-order mark that tells it a program
    writes UTF-16 at the front of that program's first line."""
    return [text.lstrip("\ufeff") for kind, text in shown if kind == "ITEM"]


def labels(shown):
    """Each label's text with what it shows of it: ("FITS" | "CLIPPED" | "UNMEASURED",
    the sizes its text needs and has, the text)."""
    found = []
    for (kind, text), (fit, sizes) in zip(shown, shown[1:]):
        if kind == "TEXT" and text.startswith("Static "):
            found.append((fit, sizes, text[len("Static "):]))
    return found


def shows_button(shown, label):
    return any(text == "Button " + label for text in texts(shown))


def page_with_button(label):
    """The installer's page once it shows the button `label`, else None."""
    shown = page(SETUP_TITLE)
    return shown if shows_button(shown, label) else None


def through_to_install():
    """Drives the installer's first pages (Welcome: Next; the folder: Install) and returns
    its window."""
    require(lambda: shows_button(page(SETUP_TITLE), "&Next >"), 60, "no welcome page")
    setup = find_windows("^" + SETUP_TITLE)[0]
    keys(setup, "Return")
    require(lambda: shows_button(page(SETUP_TITLE), "&Install"), 30, "no folder page")
    keys(setup, "Return")
    return setup


def installer_on_its_pages(test):
    """The normal installer started and driven to its Install step: the process and its
    window. Ended at the test's end if it still runs, with what it started: a set-up left
    running would hold the set-up's lock for the next tests."""
    installer = subprocess.Popen(["wine", INSTALLER], stdin=subprocess.DEVNULL,
                                 stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def end():
        if installer.poll() is None:
            installer.kill()
            for program in ("tavro-advisor-setup.exe", "MetaEditor64.exe"):
                wine("taskkill", "/f", "/im", program)

    test.addCleanup(end)
    return installer, through_to_install()


def question_box(setup):
    """The message box in which the installer says the program runs and asks to go on."""
    require(lambda: [t for t in texts(page(SETUP_TITLE)) if "TAVRO Capture is running" in t], 60,
            "the installer did not say the program runs")
    boxes = [w for w in find_windows("^" + SETUP_TITLE) if w != setup]
    return boxes[0] if boxes else setup


def programs_running(name):
    return [line for line in prefix_programs() if name in line and "winedbg" not in line]


class HeldFile:
    """A file held open, sharing nothing, by another Windows program (tests/support)."""

    def __init__(self, path):
        windows_path = subprocess.run(["winepath", "-w", path], capture_output=True, text=True,
                                      timeout=60).stdout.strip()
        self.process = subprocess.Popen(["wine", os.path.join(BIN, "hold_file.exe"),
                                         windows_path], stdin=subprocess.PIPE,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode().strip()
        if line != "HELD":
            raise AssertionError("could not hold %s open: %r" % (path, line))

    def let_go(self):
        if self.process.poll() is None:
            self.process.stdin.write(b"\n")
            self.process.stdin.flush()
            self.process.wait(timeout=60)


class LoggingService:
    """The loopback test server of the client's suites: answers every request, logs each."""

    def __init__(self, folder):
        self.log = os.path.join(folder, "service.jsonl")
        self.process = subprocess.Popen(["/usr/bin/python3", SERVER, "--log", self.log],
                                        stdout=subprocess.PIPE, stdin=subprocess.DEVNULL)
        line = self.process.stdout.readline().decode()
        if not line.startswith("PORT "):
            raise AssertionError("the test server did not start: %r" % line)
        self.port = int(line.split()[1])

    def paths(self):
        if not os.path.exists(self.log):
            return []
        with open(self.log) as f:
            return [json.loads(line)["path"] for line in f if line.strip()]

    def stop(self):
        self.process.kill()
        self.process.wait(timeout=30)


class RunningProgram(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.localappdata = unix_path(windows_folder("LOCALAPPDATA"))
        self.installed = os.path.join(self.localappdata, "Programs", "TAVRO Capture")
        self.program = os.path.join(self.installed, "bin", "tavro-capture.exe")
        self.settings = os.path.join(self.localappdata, "TAVRO_Capture", "tavro_config.json")
        self.service = LoggingService(self.folder.name)
        self.addCleanup(self.service.stop)
        self.addCleanup(self.end_programs)
        shutil.rmtree(self.installed, ignore_errors=True)
        self.install_silently()

    def end_programs(self):
        """Leaves no program to the next test: closed as a user closes it, else ended."""
        for window in find_windows(MAIN_TITLE):
            keys(window, "alt+F4")
        if not wait_until(lambda: not programs_running("tavro-capture.exe"), 20):
            wine("taskkill", "/f", "/im", "tavro-capture.exe")
            wait_until(lambda: not programs_running("tavro-capture.exe"), 20)

    def install_silently(self):
        out = os.path.join(self.folder.name, "installer.out")
        with open(out, "wb") as sink:
            started = time.monotonic()
            code = subprocess.run(["wine", INSTALLER, "/S"], stdin=subprocess.DEVNULL,
                                  stdout=sink, stderr=subprocess.STDOUT, timeout=400).returncode
        print("FIGURES silent install: status %d after %.1f s"
              % (code, time.monotonic() - started))
        return code

    def mark_installed_files(self):
        for name in MARKED:
            with open(os.path.join(self.installed, "bin", name), "ab") as f:
                f.write(MARK)

    def assert_replaced(self):
        for name in MARKED:
            self.assertEqual(read_bytes(os.path.join(self.installed, "bin", name)),
                             read_bytes(os.path.join(BIN, name)), "%s was not replaced" % name)

    def start_capturing(self):
        """The installed program started as from the Start menu, with a service, a key and
        a region, and START pressed; returns its window once uploads arrive."""
        os.makedirs(os.path.dirname(self.settings), exist_ok=True)
        with open(self.settings, "wb") as f:
            f.write(json.dumps({
                "server_url": "http://127.0.0.1:%d" % self.service.port,
                "account_id": "7", "device_id": "win-0123456789ab", "interval_sec": 2,
                "risk_preset": "standard",
                "region": {"left": 0, "top": 0, "width": 64, "height": 48},
            }, indent=2).replace("\n", "\r\n").encode())
        code, out = wine(os.path.join(BIN, "credential_probe.exe"), "--write", "running-key")
        self.assertEqual(code, 0, out)
        self.process = subprocess.Popen(["wine", self.program], stdin=subprocess.DEVNULL,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        window = require(lambda: find_windows(MAIN_TITLE), 60, "the program showed no window")[0]
        wait_settled(window)
        # From the Server URL entry: Account, Key, Interval, Preset, Save, Set chart region,
        # Load registry, Apply risk, START.
        keys(window, *(["Tab"] * 9), "space")
        require(lambda: self.service.paths().count("/tavro/analyze") >= 1, 60,
                "START sent no upload")
        return window

    def assert_one_window_again(self):
        """The program that ran ended as its close button ends it, and the installer started
        it again: one process (Wine may give its window the old one's X id) and one window."""
        self.assertEqual(self.process.wait(timeout=60), 0)
        require(lambda: programs_running("tavro-capture.exe"), 60,
                "the program was not started again")
        windows = require(lambda: find_windows(MAIN_TITLE), 60, "the program shows no window")
        time.sleep(2)
        self.assertEqual(find_windows(MAIN_TITLE), windows)
        self.assertEqual(len(windows), 1, windows)
        self.assertEqual(len(programs_running("tavro-capture.exe")), 1,
                         programs_running("tavro-capture.exe"))
        return windows[0]

    def test_silent_upgrade_while_capturing(self):
        self.start_capturing()
        self.mark_installed_files()
        self.assertEqual(self.install_silently(), 0)
        self.assert_replaced()
        self.assert_one_window_again()
        # Started again, idle: it uploads nothing until START.
        count = self.service.paths().count("/tavro/analyze")
        time.sleep(3)
        self.assertEqual(self.service.paths().count("/tavro/analyze"), count)
        screen_pixels().save(os.path.join(ARTIFACTS, "wine_upgrade_restarted.png"))

    def test_upgrade_through_the_pages_while_capturing(self):
        window = self.start_capturing()
        self.mark_installed_files()
        installer, setup = installer_on_its_pages(self)
        # The installer says the program runs and asks before it closes it.
        box = question_box(setup)
        self.assertIn(window, find_windows(MAIN_TITLE), "closed before the answer")
        keys(box, "Return")  # OK
        finished = require(lambda: shows_button(page(SETUP_TITLE), "&Next >") and
                           any("Completed" in t for t in texts(page(SETUP_TITLE))), 240,
                           "the installation did not complete")
        details = items(page(SETUP_TITLE))
        print("DETAILS\n" + "\n".join(details))
        self.assertTrue(finished)
        self.assertTrue(any("TAVRO Capture closed." in line for line in details), details)
        self.assert_replaced()
        again = self.assert_one_window_again()
        keys(setup, "Return")  # Next: the last page, "Run" ticked
        last = require(lambda: page_with_button("&Finish"), 30, "no last page")
        print("LAST PAGE", texts(last))
        self.assertTrue([t for k, t in last if k == "CHECKED" and t.startswith("&Run")],
                        last)
        keys(setup, "Return")  # Finish, with Run
        self.assertEqual(installer.wait(timeout=60), 0)
        time.sleep(3)
        # "Run" brought the running program forward; it made no second one.
        self.assertEqual(find_windows(MAIN_TITLE), [again])
        self.assertEqual(len(programs_running("tavro-capture.exe")), 1)

    def test_cancelled_upgrade_leaves_the_program_running(self):
        window = self.start_capturing()
        self.mark_installed_files()
        installer, setup = installer_on_its_pages(self)
        keys(question_box(setup), "Escape")  # Cancel
        require(lambda: any("Cancelled: nothing was changed" in line
                            for line in items(page(SETUP_TITLE))), 30,
                "the installer did not say it stopped")
        self.assertEqual(find_windows(MAIN_TITLE), [window])
        self.assertIsNone(self.process.poll(), "the program was closed all the same")
        uploads = self.service.paths().count("/tavro/analyze")
        require(lambda: self.service.paths().count("/tavro/analyze") > uploads, 30,
                "the program no longer captures")
        for name in MARKED:
            self.assertTrue(read_bytes(os.path.join(self.installed, "bin", name))
                            .endswith(MARK), "%s was replaced" % name)
        keys(setup, "Return")  # Close
        self.assertNotEqual(installer.wait(timeout=60), 0)

    def test_a_file_held_open_fails_the_upgrade(self):
        self.mark_installed_files()
        held = HeldFile(os.path.join(self.installed, "bin", "libcurl.dll"))
        try:
            self.assertEqual(self.install_silently(), 2)
        finally:
            held.let_go()
        self.assertTrue(read_bytes(os.path.join(self.installed, "bin", "libcurl.dll"))
                        .endswith(MARK))
        # Once it is free, the same installer goes through.
        self.assertEqual(self.install_silently(), 0)
        self.assert_replaced()

    def test_a_file_held_open_goes_at_the_next_restart(self):
        dll = os.path.join(self.installed, "bin", "Qt6Core.dll")
        held = HeldFile(dll)
        try:
            code, out = wine(os.path.join(self.installed, "Uninstall.exe"), "/S", timeout=240)
            self.assertEqual(code, 0, out)
            require(lambda: not os.path.exists(os.path.join(self.installed, "Uninstall.exe")),
                    120, "the uninstaller did not finish")
            time.sleep(2)
            left = [os.path.join(d, f) for d, _, fs in os.walk(self.installed) for f in fs]
            self.assertEqual(left, [dll])
            code, out = wine("reg", "query",
                             r"HKLM\System\CurrentControlSet\Control\Session Manager",
                             "/v", "PendingFileRenameOperations")
            self.assertIn("Qt6Core.dll", out)
        finally:
            held.let_go()
            wine("reg", "delete", r"HKLM\System\CurrentControlSet\Control\Session Manager",
                 "/v", "PendingFileRenameOperations", "/f")

    def test_silent_uninstall_while_running(self):
        self.start_capturing()
        started = time.monotonic()
        code, out = wine(os.path.join(self.installed, "Uninstall.exe"), "/S", timeout=240)
        self.assertEqual(code, 0, out)
        # The uninstaller runs from a copy of itself and returns at once: wait for its work.
        require(lambda: not os.path.exists(self.installed), 120, "the install folder stayed: %s"
                % ([os.path.join(d, f) for d, _, fs in os.walk(self.installed) for f in fs]
                   if os.path.exists(self.installed) else ""))
        print("FIGURES silent uninstall over the running program: %.1f s"
              % (time.monotonic() - started))
        require(lambda: not programs_running("tavro-capture.exe"), 30, "the program runs on")
        self.assertFalse(find_windows(MAIN_TITLE))
        # Closed as its close button closes it: the settings are where they were.
        self.assertTrue(os.path.exists(self.settings))

    def test_upgrade_while_the_start_menu_setup_waits(self):
        menu = os.path.join(unix_path(windows_folder("APPDATA")), "Microsoft", "Windows",
                            "Start Menu", "Programs", "TAVRO Capture")
        subprocess.Popen(["wine", "start", "/unix",
                          os.path.join(menu, "Set up the advisor in MT5.lnk")],
                         stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                         stderr=subprocess.DEVNULL)
        require(lambda: find_windows("^Set up the advisor in MT5$"), 60,
                "the Start-menu entry showed no window")
        self.mark_installed_files()
        started = time.monotonic()
        self.assertEqual(self.install_silently(), 0)
        elapsed = time.monotonic() - started
        print("FIGURES upgrade during the Start-menu set-up: %.1f s" % elapsed)
        self.assertFalse(programs_running("tavro-advisor-setup.exe"))
        self.assertFalse(find_windows("^Set up the advisor in MT5$"))
        self.assert_replaced()


class DetailsAsTheyCome(unittest.TestCase):
    """Six terminals, five of whose MetaEditors hang: the working one's line is on the page
    while the others still hang."""

    def setUp(self):
        self.appdata = windows_folder("APPDATA")
        self.root = unix_path(self.appdata + "\\MetaQuotes\\Terminal")
        self.programs_win = "C:\\MT5 hanging terminals"
        self.programs = unix_path(self.programs_win)
        for leftover in (self.root, self.programs):
            shutil.rmtree(leftover, ignore_errors=True)
        self.addCleanup(shutil.rmtree, self.root, True)
        self.addCleanup(shutil.rmtree, self.programs, True)
        os.makedirs(os.path.join(self.root, "Common", "Files"))

    def test_each_line_as_it_comes_and_the_outcome_on_the_last_page(self):
        p = self.programs_win
        good = Terminal(self.appdata, "0" * 32, p + "\\MT5 Good", "ok")
        hanging = [Terminal(self.appdata, str(i) * 32, p + "\\MT5 Hanging %d" % i, "hang")
                   for i in range(1, 6)]
        # "Run" is left unticked; a program started all the same is closed at the end.
        self.addCleanup(lambda: [keys(window, "alt+F4") for window in find_windows(MAIN_TITLE)])
        installer, setup = installer_on_its_pages(self)
        started = time.monotonic()
        good_line = "Set up: %s:" % good.name()
        # Within the hanging MetaEditors' minute however slowly Wine starts programs.
        seen = wait_until(lambda: [line for line in items(page(SETUP_TITLE))
                                   if line.startswith(good_line)], 150)
        self.assertTrue(seen, "the working terminal's line did not show; the details:\n"
                        + "\n".join(items(page(SETUP_TITLE))))
        at = time.monotonic() - started
        print("FIGURES the working terminal's line on the page %.1f s after Install" % at)
        print("LINE", seen[0])
        # The hanging ones still run and the total is not there yet: the line came as it
        # was written, not at the end.
        self.assertTrue(programs_running("MetaEditor64.exe"))
        self.assertFalse([line for line in items(page(SETUP_TITLE))
                          if line.startswith("The advisor is set up in")])
        require(lambda: any("Completed" in t for t in texts(page(SETUP_TITLE))), 300,
                "the installation did not complete")
        details = items(page(SETUP_TITLE))
        print("DETAILS\n" + "\n".join(details))
        self.assertIn("The advisor is set up in 1 of 6 MT5 terminals.", details)
        # The page stays: it waits for Next.
        time.sleep(3)
        self.assertTrue(shows_button(page(SETUP_TITLE), "&Next >"))
        self.assertFalse(shows_button(page(SETUP_TITLE), "&Finish"))
        keys(setup, "Return")
        last = require(lambda: page_with_button("&Finish"), 30, "no last page")
        screen_pixels().save(os.path.join(ARTIFACTS, "wine_installer_last_page.png"))
        # What the trader sees: every label's text whole within the label, not only held
        # by it, and in it the count, each terminal not set up and the report.
        shown = labels(last)
        for fit, sizes, text in shown:
            print("LAST PAGE", fit, sizes, text)
        self.assertEqual([(fit, sizes, text) for fit, sizes, text in shown if fit != "FITS"],
                         [])
        words = " ".join(text for _, _, text in shown)
        self.assertIn("The advisor is set up in 1 of 6 MT5 terminals", words)
        for terminal in hanging:
            self.assertIn(terminal.installation_win.rsplit("\\", 1)[1], words)
        report = windows_folder("LOCALAPPDATA") + \
            "\\Programs\\TAVRO Capture\\advisor-setup-report.txt"
        self.assertIn(report, words)
        # Leave without starting the program: "Run" unticked (Alt+R), then Finish.
        if [t for k, t in last if k == "CHECKED" and t.startswith("&Run")]:
            keys(setup, "alt+r")
        keys(setup, "Return")
        self.assertEqual(installer.wait(timeout=60), 0)


if __name__ == "__main__":
    os.makedirs(ARTIFACTS, exist_ok=True)
    unittest.main(verbosity=2)
