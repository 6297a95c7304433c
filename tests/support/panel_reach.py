"""Whether a mouse user reaches every control of the panel's screen, for the
end-to-end checks: each control named lies whole in the panel's window, and
the window whole on the screen, as the screen shows now or once the panel's
scroll bar has been clicked at its far end (as a user would to see what lies
below). Reads where the application drew each named control (its log with
QT_LOGGING_RULES="com.quon.app.ui.debug=true", in points) from the offset
given on, that is since the screen opened: a control of an earlier screen
of the same name does not count. A click where no bar shows finds nothing
to scroll.

    python3 panel_reach.py LOG OFFSET PANEL SCALE [--as-shown] NAME...

--as-shown: the controls must show whole without scrolling (a screen that
fits the window). Prints what it found; exits 1 naming what no pointer can
bring into view.
"""

import os
import subprocess
import sys
import time

from keyboard_walk import DRAWN

BAR = "controllerScrollBar"


def settle(log_path):
    """Waits until the application has logged nothing new for half a second."""
    deadline = time.time() + 20
    size, since = -1, time.time()
    while time.time() < deadline:
        now = os.path.getsize(log_path)
        if now != size:
            size, since = now, time.time()
        elif time.time() - since >= 0.5:
            return
        time.sleep(0.05)


def logged_past(log_path, offset, seconds):
    """Waits up to `seconds` until the application has logged something past
    `offset`; whether it has."""
    deadline = time.time() + seconds
    while os.path.getsize(log_path) <= offset:
        if time.time() > deadline:
            return False
        time.sleep(0.05)
    return True


def drawn(log_path, offset):
    """Where each named widget was last drawn from `offset` on: name ->
    (centre x, centre y, width, height), in its window's points."""
    with open(log_path, "rb") as log:
        log.seek(offset)
        text = log.read().decode("utf-8", "replace")
    places = {}
    for line in text.split("\n"):
        match = DRAWN.search(line)
        if match:
            places[match.group(1)] = tuple(int(match.group(i)) for i in range(2, 6))
    return places


def geometry(window):
    """The window's x, y, width and height on screen, in pixels ("root": the
    screen's)."""
    which = ["-root"] if window == "root" else ["-id", str(window)]
    info = subprocess.run(["xwininfo", *which], capture_output=True, text=True, check=True).stdout
    fields = {}
    for line in info.splitlines():
        key, _, value = line.strip().partition(":")
        fields[key] = value.strip()
    return (int(fields["Absolute upper-left X"]), int(fields["Absolute upper-left Y"]), int(fields["Width"]),
            int(fields["Height"]))


def whole_in(place, width, height):
    """A control drawn at `place` lies whole in a window of that many points
    (within a point: centres and sizes are whole points)."""
    x, y, w, h = place
    return x - w // 2 >= -1 and y - h // 2 >= -1 and x + (w + 1) // 2 <= width + 1 and y + (h + 1) // 2 <= height + 1


def main(argv):
    log_path, offset, panel, scale = argv[0], int(argv[1]), argv[2], float(argv[3])
    names = argv[4:]
    as_shown = bool(names) and names[0] == "--as-shown"
    if as_shown:
        names = names[1:]
    _, _, screen_width, screen_height = geometry("root")
    x, y, w, h = geometry(panel)
    if x < 0 or y < 0 or x + w > screen_width or y + h > screen_height:
        print(f"the panel ({x} {y} {w} {h}) does not lie whole on the screen ({screen_width}×{screen_height})")
        return 1
    width, height = w / scale, h / scale

    settle(log_path)
    reached = {}
    places = drawn(log_path, offset)
    for name in names:
        if name in places and whole_in(places[name], width, height):
            reached[name] = places[name]
    # Where the panel's scroll bar stands (drawn the same way on every
    # screen of the panel's width, it is logged once).
    bar = drawn(log_path, 0).get(BAR)
    clicks = 0
    while not as_shown and len(reached) < len(names) and bar and clicks < 10:
        # The bar's far end, where a click scrolls a page down.
        bx, by, bw, bh = bar
        mark = os.path.getsize(log_path)
        subprocess.run(["xdotool", "mousemove", "--window", str(panel), str(round(bx * scale)),
                        str(round((by + bh // 2 - 3) * scale)), "click", "1"], check=True)
        clicks += 1
        # What the click scrolls is drawn anew, however long a loaded machine
        # takes to get to it; nothing drawn at all: at its end.
        if not logged_past(log_path, mark, 5):
            break
        settle(log_path)
        moved = drawn(log_path, mark)
        if not moved:
            break  # at its end: nothing scrolled
        places.update(moved)
        for name in names:
            if name in moved and whole_in(moved[name], width, height):
                reached.setdefault(name, moved[name])
    missing = [name for name in names if name not in reached]
    if missing:
        how = "as the screen shows" if as_shown else "nor by the scroll bar" if bar else "and no scroll bar was drawn"
        cut = {name: places.get(name, "never drawn") for name in missing}
        print(f"in a window of {width:.0f}×{height:.0f} points, out of view {how}: {cut}")
        return 1
    print(f"in a window of {width:.0f}×{height:.0f} points, every control in view"
          + ("" if as_shown or clicks == 0 else f" after {clicks} click(s) on the scroll bar"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
