"""Running Windows programs under Wine from the end-to-end tests, and naming the Wine
user's folders both ways."""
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
