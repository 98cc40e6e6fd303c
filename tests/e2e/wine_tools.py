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
    return done.stdout.strip()


def windows_folder(variable):
    """A folder of the Wine user as Windows names it (%LOCALAPPDATA%, %APPDATA%)."""
    _, out = wine("cmd", "/c", "echo %" + variable + "%")
    return out.strip()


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
