"""Drives the running application from the keyboard (xdotool) and checks each
focus stop as a user sees it: the control the focus lands on lies whole in
its window and scroll views, and the orange focus ring is drawn around it on
screen. Reads the application's "has the keyboard" lines (its log with
QT_LOGGING_RULES="com.quon.app.ui.debug=true") and the screen's pixels (Xlib
through ctypes, no other package).

Used by tests/App/keyboard_walk_end_to_end.sh:

    walker = Walker(log_path, panel_window_id)
    stop = walker.press("Tab")            # the next focus stop, checked
    walker.tab_to("musicButton")          # Tab until it has the focus
    names = walker.round()                # Tab once round the screen
"""

import ctypes
import ctypes.util
import re
import subprocess
import sys
import time

LINE = re.compile(r"com\.quon\.app\.ui: (.+?) has the keyboard at (-?\d+) (-?\d+) (\d+) (\d+), (whole|cut), (ringed|no ring)")
# The look kit's orange, as the ring draws it.
ORANGE = (0xF2, 0x70, 0x29)


class Failure(Exception):
    pass


class Stop:
    def __init__(self, match):
        self.name = match.group(1)
        self.x, self.y, self.w, self.h = (int(match.group(i)) for i in range(2, 6))
        self.whole = match.group(6) == "whole"
        self.ringed = match.group(7) == "ringed"

    def __repr__(self):
        return f"{self.name} at {self.x} {self.y} {self.w} {self.h}"


class Screen:
    """The X server's root window, read a rectangle at a time."""

    class XImage(ctypes.Structure):
        _fields_ = [
            ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
            ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
            ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
            ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
            ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
        ]

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XGetImage.restype = ctypes.POINTER(Screen.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(Screen.XImage)]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the X display")
        self.root = self.x11.XDefaultRootWindow(self.display)

    def grab(self, x, y, w, h):
        """The pixels of a rectangle as rows of (r, g, b)."""
        image = self.x11.XGetImage(self.display, self.root, x, y, w, h, ctypes.c_ulong(-1).value, 2)  # ZPixmap
        if not image:
            raise Failure(f"cannot read the screen at {x} {y} {w} {h}")
        try:
            info = image.contents
            if info.bits_per_pixel != 32:
                raise Failure(f"a screen of {info.bits_per_pixel} bits a pixel")
            raw = ctypes.string_at(info.data, info.bytes_per_line * h)
            rows = []
            for row in range(h):
                line = []
                for col in range(w):
                    value = int.from_bytes(raw[row * info.bytes_per_line + col * 4:][:4], "little")
                    line.append(((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF))
                rows.append(line)
            return rows
        finally:
            self.x11.XDestroyImage(image)


def orange(pixel):
    return all(abs(a - b) <= 40 for a, b in zip(pixel, ORANGE))


class Walker:
    def __init__(self, log_path, panel):
        self.log_path = log_path
        self.panel = panel
        self.screen = Screen()

    def stops(self):
        with open(self.log_path, "rb") as log:
            text = log.read().decode("utf-8", "replace")
        return [Stop(m) for m in LINE.finditer(text)]

    def panel_origin(self):
        info = subprocess.run(["xwininfo", "-id", self.panel], capture_output=True, text=True).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def next_stop(self, before, why):
        """Waits for the focus to land after a key: the first line past the
        `before` lines there were."""
        deadline = time.time() + 20
        while time.time() < deadline:
            stops = self.stops()
            if len(stops) > before:
                return stops[before]
            time.sleep(0.05)
        raise Failure(f"{why}: the focus went nowhere")

    def ring_on_screen(self, stop):
        """The ring shows just outside the control, above and below its middle."""
        px, py = self.panel_origin()
        cx = px + stop.x + stop.w // 2
        above = self.screen.grab(cx, py + stop.y - 4, 1, 4)
        below = self.screen.grab(cx, py + stop.y + stop.h, 1, 4)
        return any(orange(row[0]) for row in above) and any(orange(row[0]) for row in below)

    def check(self, stop, before, why):
        """The stop as it settles (the panel may still be growing to a new
        screen's size): whole, ringed, and its ring on screen."""
        deadline = time.time() + 10
        while True:
            latest = [s for s in self.stops()[before:] if s.name == stop.name]
            stop = latest[-1] if latest else stop
            if not stop.whole:
                problem = f"{stop} is cut off by its window or a scroll view"
            elif not stop.ringed:
                problem = f"{stop} has the focus without a ring"
            elif not self.ring_on_screen(stop):
                problem = f"no ring shows around {stop} on screen"
            else:
                return stop
            if time.time() > deadline:
                raise Failure(f"{why}: {problem}")
            time.sleep(0.1)

    def press(self, key, why=None, check=True):
        why = why or f"{key} from {self.current()}"
        before = len(self.stops())
        subprocess.run(["xdotool", "key", key], check=True)
        stop = self.next_stop(before, why)
        if check:
            stop = self.check(stop, before, why)
        print(f"  {key}: {stop}", flush=True)
        return stop

    def key(self, key):
        """A key that leaves the focus where it is (Return on a tab)."""
        subprocess.run(["xdotool", "key", key], check=True)
        print(f"  {key} on {self.current()}", flush=True)

    def current(self):
        stops = self.stops()
        return stops[-1].name if stops else "nothing"

    def tab_to(self, name, limit=60):
        for _ in range(limit):
            if self.current() == name:
                return
            self.press("Tab")
        raise Failure(f"Tab never reached {name}")

    def tab_to_prefix(self, prefix, limit=60):
        """Tab until a control whose name starts with `prefix` has the focus."""
        for _ in range(limit):
            if self.current().startswith(prefix):
                return self.current()
            self.press("Tab")
        raise Failure(f"Tab never reached a control named {prefix}…")

    def arrow_to(self, name, key="Right", limit=10):
        """The arrow keys move the focus among buttons of one group."""
        for _ in range(limit):
            if self.current() == name:
                return
            self.press(key)
        raise Failure(f"{key} never reached {name}")

    def log_size(self):
        with open(self.log_path, "rb") as log:
            return len(log.read())

    def wait_drawn(self, name, since, why):
        """Waits until `name` is drawn after the log held `since` bytes (the
        content a key brought in is in place)."""
        deadline = time.time() + 20
        while time.time() < deadline:
            with open(self.log_path, "rb") as log:
                log.seek(since)
                if f"com.quon.app.ui: {name} at ".encode() in log.read():
                    return
            time.sleep(0.05)
        raise Failure(f"{why}: {name} was never drawn")

    def round(self, limit=80):
        """Tab until the focus comes back where it started, or to the first
        stop when it started on no control; the names of the stops."""
        start = self.current()
        names = []
        for _ in range(limit):
            stop = self.press("Tab")
            if stop.name == start or (names and stop.name == names[0]):
                return names
            names.append(stop.name)
        raise Failure(f"Tab did not come back round within {limit} stops: {names}")


def main(log_path, panel, scenario):
    walker = Walker(log_path, panel)
    try:
        scenario(walker)
    except Failure as failure:
        print(f"FAIL: {failure}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit("run from a scenario script")
