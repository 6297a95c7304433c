"""Drives the running application from the keyboard (xdotool) and checks each
focus stop as a user sees it: the control the focus lands on lies whole in
its window and scroll views, and the focus ring shows around it on screen:
the pixels just outside the control change to the ring's colour when it
takes the focus. Reads the application's "has the keyboard" lines (its log
with QT_LOGGING_RULES="com.quon.app.ui.debug=true"), which tell controls
apart by the widget's address, and the screen's pixels (Xlib through
ctypes, no other package).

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

LINE = re.compile(r"com\.quon\.app\.ui: (.+?) has the keyboard at (-?\d+) (-?\d+) (\d+) (\d+), (whole|cut), "
                  r"(ringed|no ring), widget ([0-9a-f]+)(?:, inside ([0-9a-f]+))?")
# The ring's colours: the look kit's orange, and its ink beside a control
# filled with the orange.
RING_COLOURS = [(0xF2, 0x70, 0x29), (0x1F, 0x1F, 0x1F)]
# How far outside the control the ring is looked for.
RING_ROOM = 4


class Failure(Exception):
    pass


class Stop:
    def __init__(self, match):
        self.name = match.group(1)
        self.x, self.y, self.w, self.h = (int(match.group(i)) for i in range(2, 6))
        self.whole = match.group(6) == "whole"
        self.ringed = match.group(7) == "ringed"
        # The widget: controls of one name (rows, unnamed buttons) differ here.
        self.widget = match.group(8)
        # The control around it that takes the focus by Tab too, if any.
        self.inside = match.group(9)

    def __repr__(self):
        return f"{self.name} at {self.x} {self.y} {self.w} {self.h}"


class Screen:
    """The X server's root window, read whole or a rectangle at a time."""

    class XImage(ctypes.Structure):
        _fields_ = [
            ("width", ctypes.c_int), ("height", ctypes.c_int), ("xoffset", ctypes.c_int), ("format", ctypes.c_int),
            ("data", ctypes.c_void_p), ("byte_order", ctypes.c_int), ("bitmap_unit", ctypes.c_int),
            ("bitmap_bit_order", ctypes.c_int), ("bitmap_pad", ctypes.c_int), ("depth", ctypes.c_int),
            ("bytes_per_line", ctypes.c_int), ("bits_per_pixel", ctypes.c_int),
            ("red_mask", ctypes.c_ulong), ("green_mask", ctypes.c_ulong), ("blue_mask", ctypes.c_ulong),
        ]

    class Picture:
        """The pixels of the whole screen at one moment."""

        def __init__(self, raw, stride, width, height):
            self.raw, self.stride, self.width, self.height = raw, stride, width, height

        def pixel(self, x, y):
            if not (0 <= x < self.width and 0 <= y < self.height):
                return None
            value = int.from_bytes(self.raw[y * self.stride + x * 4:][:4], "little")
            return (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF

    def __init__(self):
        self.x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XGetImage.restype = ctypes.POINTER(Screen.XImage)
        self.x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                       ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        self.x11.XDestroyImage.argtypes = [ctypes.POINTER(Screen.XImage)]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the X display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.width = self.x11.XDisplayWidth(self.display, 0)
        self.height = self.x11.XDisplayHeight(self.display, 0)

    def picture(self):
        image = self.x11.XGetImage(self.display, self.root, 0, 0, self.width, self.height,
                                   ctypes.c_ulong(-1).value, 2)  # ZPixmap
        if not image:
            raise Failure("cannot read the screen")
        try:
            info = image.contents
            if info.bits_per_pixel != 32:
                raise Failure(f"a screen of {info.bits_per_pixel} bits a pixel")
            raw = ctypes.string_at(info.data, info.bytes_per_line * info.height)
            return Screen.Picture(raw, info.bytes_per_line, info.width, info.height)
        finally:
            self.x11.XDestroyImage(image)


def alike(pixel, colour):
    return pixel is not None and colour is not None and all(abs(a - b) <= 40 for a, b in zip(pixel, colour))


def turned_ring_coloured(now, before):
    """The pixel changed, to one of the ring's colours."""
    return any(alike(now, colour) for colour in RING_COLOURS) and not alike(now, before)


class Walker:
    def __init__(self, log_path, panel):
        self.log_path = log_path
        self.panel = panel
        self.screen = Screen()

    def log(self):
        with open(self.log_path, "rb") as log:
            return log.read().decode("utf-8", "replace")

    def stops(self):
        return [Stop(m) for m in LINE.finditer(self.log())]

    def panel_origin(self):
        info = subprocess.run(["xwininfo", "-id", self.panel], capture_output=True, text=True).stdout
        x = int(re.search(r"Absolute upper-left X:\s+(-?\d+)", info).group(1))
        y = int(re.search(r"Absolute upper-left Y:\s+(-?\d+)", info).group(1))
        return x, y

    def latest(self):
        stops = self.stops()
        return stops[-1] if stops else None

    def next_stop(self, before, left, why):
        """Waits for the focus to land after a key: the first line past the
        `before` lines there were that names another widget than `left`, the
        one that had the focus (it may log again as it repaints)."""
        deadline = time.time() + 20
        while time.time() < deadline:
            for stop in self.stops()[before:]:
                if left is None or stop.widget != left.widget:
                    return stop
            time.sleep(0.05)
        raise Failure(f"{why}: the focus went nowhere")

    def ring_sides(self, stop, previous):
        """Where the ring must show: a few pixels just outside the middle of
        each side, in screen coordinates, leaving out a side that runs along
        the previous stop's edge, where its ring showed before this one's."""
        px, py = self.panel_origin()
        x, y = px + stop.x, py + stop.y
        cx, cy = x + stop.w // 2, y + stop.h // 2
        sides = {
            "above": [(cx, y - d) for d in range(1, RING_ROOM + 1)],
            "below": [(cx, y + stop.h - 1 + d) for d in range(1, RING_ROOM + 1)],
            "left of": [(x - d, cy) for d in range(1, RING_ROOM + 1)],
            "right of": [(x + stop.w - 1 + d, cy) for d in range(1, RING_ROOM + 1)],
        }
        if previous is not None:
            band = RING_ROOM + 2
            left, top = px + previous.x, py + previous.y
            right, bottom = left + previous.w - 1, top + previous.h - 1

            def on_edge(sx, sy):
                outer = left - band <= sx <= right + band and top - band <= sy <= bottom + band
                inner = left + band < sx < right - band and top + band < sy < bottom - band
                return outer and not inner

            sides = {side: points for side, points in sides.items() if not any(on_edge(*p) for p in points)}
        # Above and below, as a rule; the sides only where neither is free.
        if "above" in sides or "below" in sides:
            sides.pop("left of", None)
            sides.pop("right of", None)
        return sides

    def ring_problem(self, stop, previous, before):
        """Why the ring does not show around `stop` now, judged against the
        picture of the screen `before` it had the focus; None when it does."""
        sides = self.ring_sides(stop, previous)
        if not sides:
            return f"no side of {stop} lies clear of the previous stop's ring"
        now = self.screen.picture()
        for side, points in sides.items():
            changed = [point for point in points if turned_ring_coloured(now.pixel(*point), before.pixel(*point))]
            if not changed:
                shown = [(now.pixel(*p), before.pixel(*p)) for p in points]
                return f"no ring shows {side} {stop} on screen (now, before: {shown})"
        return None

    def check(self, stop, previous, before_picture, why):
        """The stop as it settles (the panel may still be growing to a new
        screen's size): whole, ringed, and its ring on screen."""
        deadline = time.time() + 10
        while True:
            mine = [s for s in self.stops() if s.widget == stop.widget]
            stop = mine[-1] if mine else stop
            if not stop.whole:
                problem = f"{stop} is cut off by its window or a scroll view"
            elif not stop.ringed:
                problem = f"{stop} has the focus without a ring"
            else:
                problem = self.ring_problem(stop, previous, before_picture)
                if problem is None:
                    return stop
            if time.time() > deadline:
                raise Failure(f"{why}: {problem}")
            time.sleep(0.1)

    def press(self, key, why=None, check=True):
        """Presses a key that moves the focus; the stop it lands on."""
        left = self.latest()
        why = why or f"{key} from {left.name if left else 'nothing'}"
        before = len(self.stops())
        picture = self.screen.picture()
        subprocess.run(["xdotool", "key", key], check=True)
        stop = self.next_stop(before, left, why)
        if left is not None and stop.inside == left.widget:
            raise Failure(f"{why}: {stop} inside {left} is one control with two Tab stops")
        # A control's ring, not a screen's or a pane's that only held the
        # focus (they show none).
        ringed = left if left is not None and left.ringed else None
        if check:
            stop = self.check(stop, ringed, picture, why)
        print(f"  {key}: {stop}", flush=True)
        return stop

    def key(self, key):
        """A key that leaves the focus where it is (Return on a tab)."""
        subprocess.run(["xdotool", "key", key], check=True)
        print(f"  {key} on {self.current()}", flush=True)

    def current(self):
        stop = self.latest()
        return stop.name if stop else "nothing"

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

    def round(self, shows=(), limit=80):
        """Tab until the focus comes back to the control it started on (to
        the first stop when it started on none); the names of the stops,
        which must hold every name in `shows` (the controls the screen
        shows), each control once."""
        start = self.latest()
        stops = []
        for _ in range(limit):
            stop = self.press("Tab")
            if start is not None and stop.widget == start.widget:
                stops.insert(0, stop)
                break
            if stops and stop.widget == stops[0].widget:
                break
            stops.append(stop)
        else:
            raise Failure(f"Tab did not come back round within {limit} stops: {[s.name for s in stops]}")
        names = [s.name for s in stops]
        if len(stops) < 2:
            raise Failure(f"Tab came back round after {names}: no round at all")
        # One stop per control: none inside another stop of the round (a
        # focusable part of a focusable button).
        widgets = {s.widget: s for s in stops}
        for stop in stops:
            if stop.inside in widgets:
                raise Failure(f"{stop} and {widgets[stop.inside]} are one control with two Tab stops")
        missing = [name for name in shows if name not in names]
        if missing:
            raise Failure(f"the round never reached {missing}: {names}")
        return names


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
