"""The README's run command on a private Xvfb desktop: it starts the local analysis
service and the program configured for it, keeps the user's region, and closing the
window stops the service too. Without a display it says so and fails."""

import json
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from tavro_e2e import Program, close_window, find_windows, require, wait_until  # noqa: E402

RUN = os.path.join(HERE, "..", "..", "scripts", "run.sh")
BUILD = os.environ["TAVRO_BUILD_DIR"]
DEMO_KEY = "tavro-demo-key"


def banner(run, timeout=60):
    """What the run command printed up to its last banner line. A run command that stops
    short of it without ending fails the test with what it did print."""
    printed = []
    done = threading.Event()

    def read():
        for line in run.stdout:
            printed.append(line)
            if line.startswith("To stop:"):
                break
        done.set()

    threading.Thread(target=read, daemon=True).start()
    if not done.wait(timeout):
        raise AssertionError("no banner within %d s; the run command printed:\n%s"
                             % (timeout, "".join(printed)))
    return "".join(printed)


def pid_alive(pid):
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        return False
    return True


class StartedProcess:
    """A process that someone else started, seen through its id."""

    def __init__(self, pid):
        self.pid = pid

    def poll(self):
        return None if pid_alive(self.pid) else 0


class StartedProgram(Program):
    """The program as the run command started it, found on the accessibility bus by its
    process id; the run command, not the test, owns its settings and ends it."""

    def __init__(self, pid, home):
        self.binary = None
        self.extra_env = {}
        self.home = home
        self.process = StartedProcess(pid)

    def stop(self):
        pass


class RunCommand(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.home = os.path.join(self.folder.name, "home")
        self.demo = os.path.join(self.folder.name, "demo")
        os.makedirs(self.home)
        self.env = dict(os.environ, HOME=self.home, TAVRO_DEMO_DIR=self.demo,
                        TAVRO_BUILD_DIR=BUILD, TAVRO_SKIP_BUILD="1",
                        QT_LINUX_ACCESSIBILITY_ALWAYS_ON="1")

    def tearDown(self):
        self.folder.cleanup()

    def test_without_a_display_it_says_so_in_one_line_and_fails(self):
        for display in ("", ":187"):
            with self.subTest(display=display):
                result = subprocess.run(["bash", RUN], env=dict(self.env, DISPLAY=display),
                                        capture_output=True, text=True, timeout=60)
                self.assertNotEqual(result.returncode, 0)
                self.assertEqual(result.stdout, "")
                lines = result.stderr.splitlines()
                self.assertEqual(len(lines), 1, result.stderr)
                self.assertIn("no desktop display", lines[0])
                self.assertFalse(os.path.exists(os.path.join(self.demo, "service.log")))

    def test_starts_the_service_and_the_program_and_closing_the_window_stops_both(self):
        settings_path = os.path.join(self.demo, "TAVRO_Capture", "tavro_config.json")
        os.makedirs(os.path.dirname(settings_path))
        region = {"left": 11, "top": 22, "width": 333, "height": 222}
        with open(settings_path, "w") as f:
            json.dump({"server_url": "https://old.example", "region": region}, f)

        run = subprocess.Popen(["bash", RUN], env=self.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            text = banner(run)
            started = re.search(r"analysis service\s+(\S+) \(pid (\d+)\)", text)
            self.assertTrue(started, "the run command printed:\n" + text)
            url, pid = started.groups()
            pid = int(pid)
            log = re.search(r"service log\s+(\S+)", text).group(1)
            self.assertEqual(log, os.path.join(self.demo, "service.log"))
            self.assertIn("close the TAVRO Capture window", text)
            # The test desktop's keyring is unlocked: the program uses it.
            self.assertIn("secret store      your keyring, unlocked\n", text)
            self.assertTrue(pid_alive(pid))

            program_pid = int(require(
                lambda: subprocess.run(["pgrep", "-P", str(run.pid), "-x", "tavro-capture"],
                                       capture_output=True, text=True).stdout.split(),
                20, "the run command started no program")[0])
            program = StartedProgram(program_pid, self.home)
            window = program.window(r"^TAVRO Capture")
            # The program took this run's service and the demo key, and kept the region.
            self.assertEqual(program.label(window, "Region:"), "Region: 11,22 333×222")
            program.press(window, "Load registry")
            require(lambda: (program.label(window, "Registry HTTP") or "").startswith(
                "Registry HTTP 200/200 · tradeable pairs: 4"), 20,
                "registry line: %r" % program.label(window, "Registry"))
            with open(settings_path) as f:
                settings = json.load(f)
            self.assertEqual(settings["server_url"], url)
            self.assertEqual(settings["region"], region)
            self.assertEqual(settings["api_key"], "")  # moved to the secret store
            with open(log) as f:
                logged = f.read()
            self.assertIn('"path":"/api/registry/pairs"', logged)
            self.assertNotIn(DEMO_KEY, logged)

            close_window(require(lambda: find_windows(r"^TAVRO Capture"), 10, "no window")[0])
            self.assertEqual(run.wait(timeout=20), 0)
            self.assertIn("analysis service is stopped", run.stdout.read())
            self.assertTrue(wait_until(lambda: not pid_alive(pid), 5),
                            "the service outlived the window")
        finally:
            if run.poll() is None:
                os.kill(run.pid, signal.SIGTERM)
                run.wait(timeout=20)
            run.stdout.close()

    def test_without_an_unlocked_keyring_it_runs_on_a_throwaway_one_with_no_prompt(self):
        # A new machine's shell: no session bus, and none where a systemd one would be.
        runtime = os.path.join(self.folder.name, "runtime")
        temp = os.path.join(self.folder.name, "tmp")
        os.makedirs(runtime, mode=0o700)
        os.makedirs(temp)
        env = dict(self.env, XDG_RUNTIME_DIR=runtime, TMPDIR=temp)
        env.pop("DBUS_SESSION_BUS_ADDRESS", None)
        run = subprocess.Popen(["bash", RUN], env=env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        try:
            text = banner(run)
            self.assertIn("secret store      a throwaway keyring unlocked for this run "
                          "(no session bus): a key saved there lives only until the window "
                          "closes", text)
            window = require(lambda: find_windows(r"^TAVRO Capture"), 20, "no window")[0]
            # Once the start-up save is done, a keyring that asked for a password has its
            # prompt up until someone answers it.
            settings_path = os.path.join(self.demo, "TAVRO_Capture", "tavro_config.json")

            def saved_at_start():
                with open(settings_path) as f:
                    return json.load(f).get("device_id")
            require(saved_at_start, 20, "the program saved nothing at start-up")
            shown = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "."],
                                   capture_output=True, text=True).stdout.split()
            names = [subprocess.run(["xdotool", "getwindowname", w], capture_output=True,
                                    text=True).stdout.strip() for w in shown]
            self.assertEqual([n for n in names if not n.startswith("TAVRO Capture")], [])
            self.assertEqual(len(os.listdir(temp)), 1, "the run's own session folder")

            close_window(window)
            self.assertEqual(run.wait(timeout=20), 0)
            self.assertEqual(os.listdir(temp), [], "the run's session outlived the window")
        finally:
            if run.poll() is None:
                os.kill(run.pid, signal.SIGTERM)
                run.wait(timeout=20)
            run.stdout.close()


if __name__ == "__main__":
    unittest.main()
