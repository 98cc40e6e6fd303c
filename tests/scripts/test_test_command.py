"""The test command's own parts that decide what a run reports: the timing report, which
must never fail a run, and the Wine runner, which may give a program a second start only
when Wine failed to start it, and says so."""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
REPORT = ROOT / "scripts" / "timing-report.py"
WINE_RUN = ROOT / "scripts" / "wine-run.sh"


class TimingReport(unittest.TestCase):
    def report(self, timings, *args):
        with tempfile.TemporaryDirectory() as folder:
            path = pathlib.Path(folder) / "phases"
            path.write_bytes(timings)
            return subprocess.run([sys.executable, str(REPORT), str(path), *args],
                                  capture_output=True, text=True, timeout=60)

    def test_unreadable_timings_are_said_and_never_fail_the_run(self):
        cases = [
            ("a name alone", b"install\n"),
            ("seconds not a number", b"native build\tseven\n"),
            ("three fields", b"native build\t12\t3\n"),
            ("negative CPU", b"native build\t12\t-1\t2\n"),
            ("no name", b"\t12\n"),
        ]
        for label, line in cases:
            with self.subTest(label):
                done = self.report(b"install\t61\t1.5\t2.5\n" + line + b"the whole command\t70\n")
                self.assertEqual(done.returncode, 0, done.stderr)
                out = done.stdout.splitlines()
                self.assertIn("could not be read", done.stdout)
                self.assertTrue(any(l.startswith("install ") and "CPU" in l for l in out), out)
                self.assertTrue(any(l.startswith("the whole command") for l in out), out)
                self.assertEqual(out[-1], "tests: 0 passed, 0 failed")

    def test_missing_files_are_said(self):
        done = self.report(b"native suites\t10\n", "native suites=/nonexistent/native.xml",
                           "--wine-start-retries=/nonexistent/retries")
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertIn("could not be read", done.stdout)
        self.assertEqual(done.stdout.splitlines()[-1], "tests: 0 passed, 0 failed")

    def test_counts_and_names_every_second_start(self):
        with tempfile.TemporaryDirectory() as folder:
            junit = pathlib.Path(folder) / "wine.xml"
            junit.write_text(textwrap.dedent("""\
                <testsuite><testcase name="A.one" time="1"/>
                <testcase name="A.two" time="2"><failure/></testcase>
                <testcase name="B.three" time="0.5"><skipped/></testcase></testsuite>"""))
            retries = pathlib.Path(folder) / "retries"
            retries.write_text("test_core.exe --gtest_filter=A.one: status 1 within 40 ms\n"
                               "test_app.exe: status 5 within 12 ms\n")
            done = self.report(b"suites under Wine\t100\t50\t20\n", f"suites under Wine={junit}",
                               f"--wine-start-retries={retries}")
        self.assertEqual(done.returncode, 0, done.stderr)
        out = done.stdout.splitlines()
        self.assertIn("tried again 2 time(s)", done.stdout)
        self.assertIn("    test_core.exe --gtest_filter=A.one: status 1 within 40 ms", out)
        self.assertIn("    test_app.exe: status 5 within 12 ms", out)
        self.assertEqual(out[-1], "tests: 1 passed, 1 failed, 1 skipped")


class WineRunner(unittest.TestCase):
    """A stand-in `wine` on the PATH plays each start as the table says: `silent` fails
    at once with no output (Wine not starting the program), `fail` prints and fails,
    `pass` prints and succeeds, `slow-silent` fails with no output after more than a
    second (a program that started and ended badly)."""

    FAKE_WINE = textwrap.dedent("""\
        #!/bin/bash
        n=$(( $(cat "$STARTS" 2>/dev/null || echo 0) + 1 ))
        echo "$n" >"$STARTS"
        play=$(sed -n "${n}p" "$SCRIPT")
        case "$play" in
            silent) exit 3 ;;
            slow-silent) sleep 1.2; exit 4 ;;
            fail) echo "test output"; exit 1 ;;
            pass) echo "test output"; exit 0 ;;
        esac
        exit 99
        """)

    def run_under(self, plays):
        with tempfile.TemporaryDirectory() as folder:
            folder = pathlib.Path(folder)
            wine = folder / "wine"
            wine.write_text(self.FAKE_WINE)
            wine.chmod(0o755)
            (folder / "script").write_text("\n".join(plays) + "\n")
            env = {k: v for k, v in os.environ.items() if not k.startswith("QT_")}
            env.update(PATH=f"{folder}:{env['PATH']}", STARTS=str(folder / "starts"),
                       SCRIPT=str(folder / "script"),
                       TAVRO_WINE_RETRIES=str(folder / "retries"))
            done = subprocess.run(["bash", str(WINE_RUN), "/build/test_core.exe",
                                   "--gtest_filter=A.B"],
                                  capture_output=True, text=True, env=env, timeout=60)
            starts = int((folder / "starts").read_text())
            retries = folder / "retries"
            recorded = retries.read_text().splitlines() if retries.exists() else []
            return done, starts, recorded

    def test_only_a_start_failure_gets_a_second_start(self):
        # plays, exit status, starts, lines recorded
        cases = [
            (["pass"], 0, 1, 0),
            (["fail", "pass"], 1, 1, 0),
            (["slow-silent", "pass"], 4, 1, 0),
            (["silent", "pass"], 0, 2, 1),
            (["silent", "fail"], 1, 2, 1),
            (["silent", "silent", "pass"], 3, 2, 1),
        ]
        for plays, status, starts, recorded in cases:
            with self.subTest(plays=plays):
                done, started, lines = self.run_under(plays)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertEqual(started, starts)
                self.assertEqual(len(lines), recorded)
                if recorded:
                    self.assertIn("test_core.exe --gtest_filter=A.B", lines[0])
                    self.assertIn("Wine did not start", done.stderr)
                if "fail" in plays[:starts] or "pass" in plays[:starts]:
                    self.assertIn("test output", done.stdout)


if __name__ == "__main__":
    unittest.main()
