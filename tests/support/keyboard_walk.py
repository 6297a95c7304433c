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
    walk_routes(walker, routes)           # every view a way leads to
"""

import ctypes
import ctypes.util
import os
import re
import subprocess
import sys
import time

LINE = re.compile(r"com\.quon\.app\.ui: (.+?) has the keyboard at (-?\d+) (-?\d+) (\d+) (\d+), (whole|cut), "
                  r"(ringed|no ring), widget ([0-9a-f]+)(?:, inside ([0-9a-f]+))?")
# "<name> at <x> <y> size <w> <h>": where a named control was last drawn.
DRAWN = re.compile(r"com\.quon\.app\.ui: (.+?) at (-?\d+) (-?\d+) size (\d+) (\d+)$")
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
        self.x11.XTranslateCoordinates.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                                   ctypes.c_int, ctypes.POINTER(ctypes.c_int),
                                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong)]
        self.display = self.x11.XOpenDisplay(None)
        if not self.display:
            raise Failure("cannot open the X display")
        self.root = self.x11.XDefaultRootWindow(self.display)
        self.width = self.x11.XDisplayWidth(self.display, 0)
        self.height = self.x11.XDisplayHeight(self.display, 0)

    def origin(self, window):
        """Where `window` (an X window id) stands on the screen."""
        x, y, child = ctypes.c_int(), ctypes.c_int(), ctypes.c_ulong()
        self.x11.XTranslateCoordinates(self.display, window, self.root, 0, 0, ctypes.byref(x), ctypes.byref(y),
                                       ctypes.byref(child))
        return x.value, y.value

    def picture(self):
        image = self.x11.XGetImage(self.display, self.root, 0, 0, self.width, self.height,
                                   ctypes.c_ulong(-1).value, 2)  # ZPixmap
        # (The whole screen: a panel that changes size moves its left edge.)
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
        self.panel = int(panel)
        self.screen = Screen()
        # The log read so far, its stops, where each named control was last
        # drawn, and what is left of its last line.
        self.read = 0
        self.found = []
        self.drawn = {}
        self.rest = b""

    def stops(self):
        """Every focus stop the log holds, read on from where it was read."""
        with open(self.log_path, "rb") as log:
            log.seek(self.read)
            more = log.read()
        self.read += len(more)
        lines = (self.rest + more).split(b"\n")
        self.rest = lines.pop()
        for line in lines:
            text = line.decode("utf-8", "replace")
            match = LINE.search(text)
            if match:
                self.found.append(Stop(match))
            elif drawn := DRAWN.search(text):
                self.drawn[drawn.group(1)] = (int(drawn.group(2)), int(drawn.group(3)))
        return self.found

    def panel_origin(self):
        return self.screen.origin(self.panel)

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
        # The points from the control's edge outwards, past the ring's room
        # by a few (where the ring is not).
        reach = range(1, RING_ROOM + 4)
        sides = {
            "above": [(cx, y - d) for d in reach],
            "below": [(cx, y + stop.h - 1 + d) for d in reach],
            "left of": [(x - d, cy) for d in reach],
            "right of": [(x + stop.w - 1 + d, cy) for d in reach],
        }
        if previous is not None:
            band = RING_ROOM + 2
            left, top = px + previous.x, py + previous.y
            right, bottom = left + previous.w - 1, top + previous.h - 1

            def on_edge(sx, sy):
                outer = left - band <= sx <= right + band and top - band <= sy <= bottom + band
                inner = left + band < sx < right - band and top + band < sy < bottom - band
                return outer and not inner

            clear = {side: points for side, points in sides.items()
                     if not any(on_edge(*p) for p in points[:RING_ROOM])}
            # Where the previous stop has moved since (a list scrolled), it
            # is no guide: every side then, the ring's line judged alone.
            sides = clear or sides
        # Above and below, as a rule; the sides only where neither is free.
        if "above" in sides or "below" in sides:
            sides.pop("left of", None)
            sides.pop("right of", None)
        return sides

    def ring_problem(self, stop, previous, before):
        """Why the ring does not show around `stop` now, judged against the
        picture of the screen `before` it had the focus; None when it does."""
        sides = self.ring_sides(stop, previous)
        now = self.screen.picture()
        for side, points in sides.items():
            room, beyond = points[:RING_ROOM], points[RING_ROOM:]
            changed = [point for point in room if turned_ring_coloured(now.pixel(*point), before.pixel(*point))]
            # Where the screen changed around the control (a view opened
            # over an orange one), a line of the ring's orange just outside
            # it, with none beyond.
            orange = RING_COLOURS[0]
            line = any(alike(now.pixel(*point), orange) for point in room) and not any(
                alike(now.pixel(*point), orange) for point in beyond)
            if not changed and not line:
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

    def tab_to(self, name, limit=200, check=True):
        """Tab until the control named `name` has the focus; on the way, the
        stops are checked only with `check`."""
        return self.tab_until(lambda stop: stop.name == name, name, limit, check)

    def tab_to_prefix(self, prefix, limit=200, check=True):
        """Tab until a control whose name starts with `prefix` has the focus."""
        return self.tab_until(lambda stop: stop.name.startswith(prefix), f"a control named {prefix}…", limit,
                              check).name

    def tab_until(self, wanted, what, limit, check):
        stop = self.latest()
        for _ in range(limit):
            if stop is not None and wanted(stop):
                return stop
            stop = self.press("Tab", check=check)
        raise Failure(f"Tab never reached {what}")

    def arrow_to(self, name, limit=10):
        """The arrow keys move the focus among buttons of one group (and
        choose the one they go to), towards where `name` was drawn."""
        for _ in range(limit):
            self.stops()
            if self.current() == name:
                return
            here, there = self.drawn.get(self.current()), self.drawn.get(name)
            if here is None or there is None:
                raise Failure(f"no place drawn for {self.current()} or {name}")
            self.press("Right" if there[0] > here[0] else "Left")
        raise Failure(f"the arrow keys never reached {name}")

    def mark(self):
        """Where the log ends now: what a key brings in is logged past it."""
        return os.path.getsize(self.log_path)

    def settle(self, since):
        """Waits until the application has logged something past `since` (a
        mark taken before the key; at most a few seconds, as a key may bring
        in nothing new), then until it has logged nothing new for half a
        second: what a key brought in (a search's results) is in place,
        however long a loaded machine takes to start on it."""
        deadline = time.time() + 3
        while os.path.getsize(self.log_path) <= since and time.time() < deadline:
            time.sleep(0.05)
        deadline = time.time() + 20
        size, since = -1, time.time()
        while time.time() < deadline:
            now = os.path.getsize(self.log_path)
            if now != size:
                size, since = now, time.time()
            elif time.time() - since >= 0.5:
                return
            time.sleep(0.05)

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


class Route:
    """A way to a view from the playing screen, as the layout audit finds it
    ("found: {...}" lines): its steps (a control to press, a tab to choose,
    an item of the menu that shows, a text to type into a field), what its
    last step opens and, for a pane, page or sheet, the control it opens on."""

    def __init__(self, found):
        self.steps = found["steps"]
        self.opens = found["opens"]
        self.first = found["first"]

    def __repr__(self):
        return " › ".join(step["name"] for step in self.steps)


# What a step opens that a close control (or Escape) closes again.
VIEWS = ("pane", "page", "sheet")


def open_step(walker, step, opens, check):
    """Takes one step; the stop the focus lands on when it opens a view."""
    name = step["name"]
    if "item" in step:
        # The arrow keys go through the menu's items from its first.
        for _ in range(step["item"] + 1):
            walker.key("Down")
        return walker.press("Return", f"Return on the item {name}", check=check)
    if "text" in step:
        walker.tab_to(name, check=False)
        since = walker.mark()
        subprocess.run(["xdotool", "type", "--delay", "60", step["text"]], check=True)
        walker.settle(since)
        return None
    if step.get("tab"):
        walker.tab_to_prefix(name.split("-")[0] + "-", check=False)
        since = walker.mark()
        walker.arrow_to(name)
        walker.settle(since)
        return None
    walker.tab_to(name, check=False)
    since = walker.mark()
    if opens == "menu":
        walker.key("Return")
        walker.settle(since)
        return None
    stop = walker.press("Return", f"Return on {name}", check=check)
    walker.settle(since)
    return stop


def close_view(walker, opener, why):
    """Closes the view that shows by its close control (a control named
    close…), or with Escape (a sheet without one): the focus must go back to
    `opener`, ringed."""
    start = walker.latest()
    stop = start
    while not stop.name.startswith("close"):
        stop = walker.press("Tab", check=False)
        if stop.widget == start.widget:
            back = walker.press("Escape", f"Escape on {why}")
            break
    else:
        back = walker.press("Return", f"Return on {stop.name}")
    if back.name != opener:
        raise Failure(f"closing {why} gave the focus to {back.name}, not back to its opener {opener}")
    return back


def walk_routes(walker, routes, look_at_round=lambda names: None):
    """Every view a route leads to, from the playing screen, keyboard only:
    a pane, page or sheet opens on its first control, whole and ringed on
    screen, and the views of every kind go once round from there, each stop
    whole and ringed; a pane, page or sheet then closes with its close
    control, giving the focus back to its opener, opens again on its first
    control, and everything closes again back to the playing screen.
    `look_at_round` is given the names of each round's stops."""
    found = {tuple(step["name"] for step in route.steps): route for route in routes}

    def opens_at(route, at):
        way = found.get(tuple(step["name"] for step in route.steps[:at + 1]))
        return way.opens if way else route.opens

    for route in routes:
        if route.opens == "menu":
            continue
        print(f"the view {route}", flush=True)
        # The views open on the way, innermost last: their opener (the
        # control that opened the menu, for an item of one) and what.
        opened = []
        for at, step in enumerate(route.steps):
            last = at == len(route.steps) - 1
            opens = opens_at(route, at)
            landed = open_step(walker, step, opens, check=last)
            if opens in VIEWS:
                opener = route.steps[at - 1]["name"] if "item" in step else step["name"]
                opened.append((opener, " › ".join(s["name"] for s in route.steps[:at + 1])))
            if last and opens in VIEWS and landed.name != route.first:
                raise Failure(f"{route} opened with the focus on {landed.name}, not its first control {route.first}")
        look_at_round(walker.round(limit=300))
        if route.opens in VIEWS:
            opener, why = opened[-1]
            close_view(walker, opener, why)
            # The same way again from the opener: its menu and item, or a key.
            again_steps = route.steps[-2:] if "item" in route.steps[-1] else route.steps[-1:]
            for at, step in enumerate(again_steps, start=len(route.steps) - len(again_steps)):
                again = open_step(walker, step, opens_at(route, at), check=True)
            if again.name != route.first:
                raise Failure(f"{route} opened a second time with the focus on {again.name}, "
                              f"not its first control {route.first}")
        for opener, why in reversed(opened):
            close_view(walker, opener, why)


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
