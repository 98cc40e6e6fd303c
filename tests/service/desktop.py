"""Driving the real program on an X desktop as a person would: AT-SPI for its buttons,
entries and lines, xdotool and xwininfo for its windows."""

import os
import re
import subprocess
import functools
import time
import warnings

import pyatspi


def _quiet(method):
    """pyatspi calls deprecated Atspi names on every query; their warnings say nothing
    about the program under test."""

    @functools.wraps(method)
    def wrapper(*args, **kwargs):
        with warnings.catch_warnings():
            warnings.simplefilter("ignore", DeprecationWarning)
            return method(*args, **kwargs)

    return wrapper


def wait_until(probe, timeout, interval=0.1):
    """The first truthy result of `probe`, or None once `timeout` seconds have passed."""
    deadline = time.monotonic() + timeout
    while True:
        try:
            value = probe()
        except Exception:  # the accessibility tree changes under our feet
            value = None
        if value:
            return value
        if time.monotonic() > deadline:
            return None
        time.sleep(interval)


def _xdotool(*args):
    return subprocess.run(["xdotool", *args], capture_output=True, text=True, timeout=20)


def find_window(title_regex):
    """The id of a visible window whose title matches, or None."""
    found = _xdotool("search", "--onlyvisible", "--name", title_regex).stdout.split()
    return found[0] if found else None


def move_window(window, x, y):
    """Places the window's client area at x, y."""
    _xdotool("windowmove", "--sync", window, str(x), str(y))


def resize_window(window, width, height):
    _xdotool("windowsize", "--sync", window, str(width), str(height))


def close_window(window):
    """Closes the window the way its frame's close button does."""
    _xdotool("windowactivate", "--sync", window)
    _xdotool("key", "--clearmodifiers", "alt+F4")


def client_geometry(window):
    """(x, y, width, height) of the window's client area on the screen."""
    info = subprocess.run(["xwininfo", "-id", window], capture_output=True, text=True,
                          timeout=20).stdout

    def field(name):
        return int(re.search(name + r":\s+(-?\d+)", info).group(1))

    return (field("Absolute upper-left X"), field("Absolute upper-left Y"), field("Width"),
            field("Height"))


def frame_extents(window):
    """(left, right, top, bottom) of the frame the window manager put around the window."""
    info = subprocess.run(["xprop", "-id", window, "_NET_FRAME_EXTENTS"], capture_output=True,
                          text=True, timeout=20).stdout
    numbers = re.findall(r"\d+", info.partition("=")[2])
    return tuple(int(n) for n in numbers) if len(numbers) == 4 else None


def save_screenshot(path):
    from PIL import ImageGrab

    os.makedirs(os.path.dirname(path), exist_ok=True)
    ImageGrab.grab(xdisplay=os.environ["DISPLAY"]).save(path)


class Desktop:
    """The accessibility tree of one running program."""

    def __init__(self, app_name):
        self.app_name = app_name

    def _app(self):
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is not None and app.name == self.app_name:
                return app
        return None

    @_quiet
    def wait_for_window(self, title, timeout=20):
        def probe():
            app = self._app()
            if app is None:
                return None
            for i in range(app.childCount):
                child = app.getChildAtIndex(i)
                if child is not None and child.name == title:
                    return child
            return None

        window = wait_until(probe, timeout)
        if window is None:
            raise AssertionError("no window %r of %s on the accessibility bus"
                                 % (title, self.app_name))
        return window

    @staticmethod
    def _find(root, accept):
        pending = [root]
        while pending:
            node = pending.pop(0)
            if node is None:
                continue
            if accept(node):
                return node
            pending.extend(node.getChildAtIndex(i) for i in range(node.childCount))
        return None

    def _button(self, window, name):
        button = self._find(window, lambda n: n.getRoleName() == "push button" and n.name == name)
        if button is None:
            raise AssertionError("no button %r" % name)
        return button

    @staticmethod
    def _actions(node):
        try:
            action = node.queryAction()
        except NotImplementedError:
            return None, []
        return action, [action.getName(i) for i in range(action.nActions)]

    @_quiet
    def can_press(self, window, name):
        return "Press" in self._actions(self._button(window, name))[1]

    @_quiet
    def press(self, window, name):
        action, names = self._actions(self._button(window, name))
        if "Press" not in names:
            raise AssertionError("button %r cannot be pressed" % name)
        action.doAction(names.index("Press"))

    @_quiet
    def set_text(self, window, name, text):
        """Types `text` into the entry that the label `name` names."""
        entry = self._find(window, lambda n: n.getRoleName() in ("text", "password text")
                           and n.name == name)
        if entry is None:
            raise AssertionError("no entry %r" % name)
        entry.queryEditableText().setTextContents(text)

    @_quiet
    def label_text(self, window, prefix):
        """The text of the first label that starts with `prefix`, or None."""
        label = self._find(window, lambda n: n.getRoleName() == "label"
                           and (n.name or "").startswith(prefix))
        return label.name if label is not None else None
