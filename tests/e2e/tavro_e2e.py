"""Driving the real program on an X desktop as a person would.

AT-SPI (python3-pyatspi) presses buttons, types into entries and reads the window's
lines; xdotool, xwininfo and xprop find, move, resize and close windows and read their
frames; PIL reads the screen. Runs with /usr/bin/python3 inside scripts/test-session.sh,
which provides DISPLAY, a window manager and the session bus.
"""

import calendar
import json
import os
import re
import shutil
import subprocess
import tempfile
import time

import pyatspi

COMMAND_TIMEOUT = 20


def signal_info(text, line_end):
    """The fields of tavro_signal_info.txt as the program writes it: one line of word,
    instrument, time in UTC and sequence number, then `line_end`; None for anything else."""
    match = re.fullmatch(r"word=(BUY|SELL|HOLD) instrument=([!-~]+) "
                         r"at=(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ) seq=(\d+)" + re.escape(line_end),
                         text or "")
    if not match:
        return None
    at = calendar.timegm(time.strptime(match.group(3), "%Y-%m-%dT%H:%M:%SZ"))
    return {"word": match.group(1), "instrument": match.group(2), "at": at,
            "seq": int(match.group(4))}


def wait_until(probe, timeout, interval=0.1):
    """The first truthy result of `probe`, or None once `timeout` seconds have passed.
    Exceptions count as "not yet": the accessibility tree changes under our feet."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def require(probe, timeout, message):
    """Like wait_until, but a timeout fails the test with `message`."""
    value = wait_until(probe, timeout)
    if not value:
        raise AssertionError(message)
    return value


def _run(*command):
    done = subprocess.run(command, capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
    if done.returncode != 0:
        raise RuntimeError("%s failed: %s" % (" ".join(command), done.stderr.strip()))
    return done.stdout


# --- Windows -----------------------------------------------------------------------------

def find_windows(title_regex):
    """Ids of the visible windows whose title matches (Qt also has hidden helper windows
    with similar names, hence --onlyvisible)."""
    done = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_regex],
                          capture_output=True, text=True, timeout=COMMAND_TIMEOUT)
    return done.stdout.split()


def client_geometry(window):
    """(x, y, width, height) of the window's client area on the screen."""
    info = _run("xwininfo", "-id", window)

    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))

    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def frame_extents(window):
    """(left, right, top, bottom) of the frame the window manager put around the window,
    or None before it has framed it."""
    out = _run("xprop", "-id", window, "_NET_FRAME_EXTENTS")
    m = re.search(r"=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)", out)
    return tuple(int(v) for v in m.groups()) if m else None


def window_property(window, name):
    """The text xprop prints for one property of the window."""
    return _run("xprop", "-id", window, name)


def outer_placement(window):
    """(left, top, width, height): the outer top-left corner of the framed window and the
    size of its interior, measured on the X server."""
    x, y, width, height = client_geometry(window)
    left, _, top, _ = frame_extents(window) or (0, 0, 0, 0)
    return (x - left, y - top, width, height)


def wait_settled(window, timeout=10):
    """The window's outer placement once it is framed and two reads 0.2 s apart agree."""
    deadline = time.monotonic() + timeout
    last = None
    while time.monotonic() < deadline:
        now = outer_placement(window) if frame_extents(window) else None
        if now is not None and now == last:
            return now
        last = now
        time.sleep(0.2)
    raise AssertionError("window %s did not settle" % window)


def move_window(window, x, y):
    """Asks the window manager to move the window (which point lands at x, y depends on
    the window's gravity: measure the result, do not assume it)."""
    _run("xdotool", "windowmove", "--sync", window, str(x), str(y))


def resize_window(window, width, height):
    _run("xdotool", "windowsize", "--sync", window, str(width), str(height))


def close_window(window):
    """Closes the window the way its frame's close button does (openbox: Alt+F4)."""
    _run("xdotool", "windowactivate", "--sync", window)
    _run("xdotool", "key", "--clearmodifiers", "alt+F4")


def maximise_offered(window):
    """Whether the window manager offers to maximise the window (openbox draws the maximise
    button and the menu's Maximize only then)."""
    return "MAXIMIZE" in window_property(window, "_NET_WM_ALLOWED_ACTIONS")


# Where openbox's default theme (Clearlooks, title layout NLIMC) puts the maximise button:
# the second from the right on the title bar, its middle this far from the frame's right
# edge.
MAXIMISE_BUTTON_FROM_RIGHT = 28


def try_to_maximise(window):
    """Everything a person does to maximise a window on this desktop: a click on the
    maximise button openbox draws, a double click on the title bar, and Maximize from the
    window menu by the keyboard (openbox: Alt+Space, then X; Escape closes the menu when it
    offers no Maximize)."""
    x, y, width, _ = client_geometry(window)
    _, right, top, _ = frame_extents(window) or (0, 0, 0, 0)
    title_y = str(y - max(top // 2, 1))
    _run("xdotool", "windowactivate", "--sync", window)
    _run("xdotool", "mousemove", "--sync", str(x + width + right - MAXIMISE_BUTTON_FROM_RIGHT),
         title_y, "click", "1")
    time.sleep(0.5)
    _run("xdotool", "mousemove", "--sync", str(x + width // 3), title_y,
         "click", "--repeat", "2", "--delay", "80", "1")
    time.sleep(0.5)
    _run("xdotool", "windowactivate", "--sync", window)
    _run("xdotool", "key", "--clearmodifiers", "alt+space")
    time.sleep(0.3)
    _run("xdotool", "key", "--clearmodifiers", "x")
    time.sleep(0.3)
    _run("xdotool", "key", "--clearmodifiers", "Escape")
    time.sleep(0.5)


# Enough for every size up to 256 px, twice over.
ICON_PROPERTY_BYTES = 1 << 20


def window_icons(window):
    """The icons the window hands the window manager (_NET_WM_ICON), by size: {(width,
    height): [0xAARRGGBB, ...] row by row}; empty when it hands none."""
    # xprop reads a property to its whole length only when told that length (a 256 px icon
    # alone is 256 KiB).
    out = _run("xprop", "-len", str(ICON_PROPERTY_BYTES), "-id", window, "-notype", "-f",
               "_NET_WM_ICON", "32c", "_NET_WM_ICON")
    if "=" not in out:
        return {}
    values = [int(v) for v in out.split("=", 1)[1].split(",")]
    icons = {}
    while values:
        width, height = values[:2]
        pixels = values[2:2 + width * height]
        if len(pixels) != width * height:
            raise AssertionError("_NET_WM_ICON of %s ends inside a %d x %d icon"
                                 % (window, width, height))
        icons[(width, height)] = pixels
        values = values[2 + width * height:]
    return icons


def icon_differences(argb, picture):
    """How many pixels of an icon from _NET_WM_ICON differ from the RGBA picture by more
    than rounding. Compared with colours multiplied by alpha, as toolkits hold icons: a
    nearly transparent edge pixel keeps no exact colour on its way to the window manager."""
    if len(argb) != picture.size[0] * picture.size[1]:
        raise AssertionError("an icon of %d pixels against a picture of %s"
                             % (len(argb), picture.size))
    differing = 0
    for value, (r, g, b, a) in zip(argb, picture.convert("RGBA").getdata()):
        alpha = value >> 24
        shown = [(value >> shift & 0xFF) * alpha / 255 for shift in (16, 8, 0)]
        drawn = [c * a / 255 for c in (r, g, b)]
        if abs(alpha - a) > 1 or any(abs(x - y) > 1.5 for x, y in zip(shown, drawn)):
            differing += 1
    return differing


def window_gone(window):
    return window not in find_windows(".")


# --- Screen -------------------------------------------------------------------------------

def show_on_root(picture_path):
    """Makes the picture the root window's background: the screen shows it wherever no
    window covers it, whatever the stacking."""
    _run("feh", "--no-fehbg", "--bg-tile", picture_path)


def clear_root():
    """Gives the root window back its plain black, for the tests that come after."""
    from PIL import Image

    with tempfile.NamedTemporaryFile(suffix=".png") as black:
        Image.new("RGB", (1, 1)).save(black.name)
        show_on_root(black.name)


def screen_pixels():
    """The whole screen as the X server has it, as an RGB PIL image."""
    from PIL import ImageGrab

    return ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).convert("RGB")


def grab_with_program(grab_binary, left, top, width, height):
    """The rectangle as the program's own grabber captures it, as an RGB PIL image."""
    from PIL import Image

    with tempfile.NamedTemporaryFile(suffix=".bgra") as out:
        _run(grab_binary, str(left), str(top), str(width), str(height), out.name)
        with open(out.name, "rb") as f:
            data = f.read()
    return Image.frombuffer("RGBA", (width, height), data, "raw", "BGRA", 0, 1).convert("RGB")


def differing_pixels(a, b):
    """How many pixels of two RGB pictures of one size differ."""
    from PIL import ImageChops

    if a.size != b.size:
        raise AssertionError("pictures of sizes %s and %s" % (a.size, b.size))
    mask = ImageChops.difference(a.convert("RGB"), b.convert("RGB")).convert("L")
    return sum(1 for value in mask.getdata() if value)


def expected_pixels(picture, left, top, width, height):
    """What a grab of the rectangle must give over a screen showing `picture`: its pixels
    on the screen, black beyond the screen's edges."""
    from PIL import Image

    canvas = Image.new("RGB", (width, height), (0, 0, 0))
    canvas.paste(picture, (-left, -top))
    return canvas


# --- The program ----------------------------------------------------------------------------

class Program:
    """One run of the program with a private settings folder (LOCALAPPDATA), found on the
    accessibility bus by its process id."""

    def __init__(self, binary, env=None):
        self.binary = binary
        self.extra_env = dict(env or {})
        self.home = tempfile.mkdtemp(prefix="tavro-e2e-")
        self.local_app_data = os.path.join(self.home, "AppData", "Local")
        os.makedirs(self.local_app_data)
        self.process = None

    @property
    def settings_path(self):
        return os.path.join(self.local_app_data, "TAVRO_Capture", "tavro_config.json")

    def settings_text(self):
        """The settings file's text, or None when there is none."""
        try:
            with open(self.settings_path, encoding="ascii") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def settings(self):
        text = self.settings_text()
        return None if text is None else json.loads(text, object_pairs_hook=_ordered)

    def start(self, main_title_regex, timeout=20):
        """Starts the program and returns its main window's accessible object."""
        env = dict(os.environ)
        env.update({"LOCALAPPDATA": self.local_app_data, "HOME": self.home,
                    "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1"})
        env.update(self.extra_env)
        self.log = open(os.path.join(self.home, "program.log"), "wb")
        self.process = subprocess.Popen([self.binary], env=env, stdin=subprocess.DEVNULL,
                                        stdout=self.log, stderr=subprocess.STDOUT)
        return self.window(main_title_regex, timeout)

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait(5)
        if getattr(self, "log", None):
            self.log.close()
        shutil.rmtree(self.home, ignore_errors=True)

    def output(self):
        try:
            with open(os.path.join(self.home, "program.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.stop()

    # Accessibility tree

    def _app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.get_process_id() == self.process.pid:
                return app
        return None

    def windows(self, title_regex):
        """The program's top-level windows whose accessible name (the title) matches."""
        app = self._app()
        if app is None:
            return []
        found = []
        for i in range(app.childCount):
            child = app.getChildAtIndex(i)
            if child is not None and re.search(title_regex, child.name or ""):
                found.append(child)
        return found

    def window(self, title_regex, timeout=20):
        if self.process.poll() is not None:
            raise AssertionError("the program ended: %s" % self.output())
        windows = require(lambda: self.windows(title_regex), timeout,
                          "no window %r on the accessibility bus" % title_regex)
        return windows[0]

    def press(self, window, name):
        """Presses a button by its text; the slot runs a little later, poll its effect."""
        button = _find(window, lambda n: n.getRoleName() == "push button" and n.name == name)
        if button is None:
            raise AssertionError("no button %r" % name)
        action = button.queryAction()
        names = [action.getName(i) for i in range(action.nActions)]
        if "Press" not in names:
            raise AssertionError("button %r cannot be pressed" % name)
        action.doAction(names.index("Press"))

    def label(self, window, prefix):
        """The text of the first label that starts with `prefix`, or None."""
        label = _find(window, lambda n: n.getRoleName() == "label"
                      and (n.name or "").startswith(prefix))
        return label.name if label is not None else None

    def labels(self, window):
        """The texts of all labels under `window`, in tree order."""
        return [n.name for n in _walk(window) if n.getRoleName() == "label"]

    def set_text(self, window, name, text):
        """Types `text` into the entry that the label `name` names."""
        entry = _find(window, lambda n: n.getRoleName() in ("text", "password text")
                      and n.name == name)
        if entry is None:
            raise AssertionError("no entry %r" % name)
        entry.queryEditableText().setTextContents(text)


def _ordered(pairs):
    """Keeps the members' order: a list of pairs compares by order, a dict would not."""
    return OrderedPairs(pairs)


class OrderedPairs(list):
    """A JSON object read with its members in file order."""

    def get(self, key, default=None):
        for k, v in self:
            if k == key:
                return v
        return default


def _walk(root):
    pending = [root]
    while pending:
        node = pending.pop(0)
        if node is None:
            continue
        yield node
        pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))


def _find(root, accept):
    return next((node for node in _walk(root) if accept(node)), None)
