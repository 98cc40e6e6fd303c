"""Running Windows programs under Wine from the end-to-end tests, and naming the Wine
user's folders both ways."""
import os
import subprocess


def wine(*args, timeout=120):
    """Runs a Windows program (or a Wine built-in such as cmd or reg) to its end; its exit
    code and standard output."""
    done = subprocess.run(["wine", *args], capture_output=True, timeout=timeout)
    return done.returncode, done.stdout.decode("utf-8", "replace")


def unix_path(windows_path):
    done = subprocess.run(["winepath", "-u", windows_path], capture_output=True, text=True,
                          timeout=60)
    path = done.stdout.strip()
    if done.returncode != 0 or not path:
        raise AssertionError("winepath gave no path for %r (status %d): %s"
                             % (windows_path, done.returncode, done.stderr.strip()))
    return path


def windows_folder(variable):
    """A folder of the Wine user as Windows names it (%LOCALAPPDATA%, %APPDATA%)."""
    # Under load Wine now and then fails to start a program at all, with no output (see
    # scripts/wine-run.sh): an empty answer made every path under the folder relative to
    # the test's own folder. Tried once more, then said.
    for attempt in (1, 2):
        code, out = wine("cmd", "/c", "echo %" + variable + "%")
        folder = out.strip()
        if code == 0 and folder and "%" not in folder:
            return folder
        retries = os.environ.get("TAVRO_WINE_RETRIES")
        if retries and attempt == 1:
            with open(retries, "a") as f:
                f.write("Wine named no folder for %%%s%% (status %d); trying once more\n"
                        % (variable, code))
    raise AssertionError("Wine named no folder for %%%s%% (status %d): %r"
                         % (variable, code, out))


def wine_folder(variable):
    """The same folder as a Unix path."""
    return unix_path(windows_folder(variable))


def prefix_programs():
    """The command lines of the programs running in this test's Wine prefix: another test
    run on the machine has a prefix of its own, whose programs are not this test's."""
    prefix = os.environ["WINEPREFIX"].encode()
    lines = []
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            with open(f"/proc/{pid}/environ", "rb") as f:
                environment = f.read().split(b"\0")
            with open(f"/proc/{pid}/cmdline", "rb") as f:
                command_line = f.read()
        except OSError:
            continue  # ended meanwhile, or not ours to read
        if b"WINEPREFIX=" + prefix in environment:
            lines.append(command_line.replace(b"\0", b" ").decode("utf-8", "replace"))
    return lines
