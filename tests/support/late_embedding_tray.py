"""A system tray (the XEmbed system tray protocol) that takes an icon in as
GNOME Shell does: into a window of its own, made at the screen's origin and
shown there, which it moves to the icon's place in its dock only a moment
later. Its dock is a strip 28 pixels high along the top of the rectangle
given (a monitor, in X pixels), reserving its band; the icon's place is at
the strip's right end. Given a delay first, it takes the tray's selection
that long after it starts, as a tray still starting at a login does
(x11_client.py).

    python3 late_embedding_tray.py X Y WIDTH [MOVE_SECONDS [START_SECONDS]]
        runs until killed, printing "ready" once it holds the selection,
        "took WINDOW at 0 0" once an icon shows at the origin and "placed
        WINDOW at X Y" once it stands in the dock; MOVE_SECONDS (0.2 by
        default) between the two
"""

import ctypes
import sys
import time

from x11_client import CW_OVERRIDE_REDIRECT, Display, SetWindowAttributes

STRIP = 28
ICON = 22


def main():
    left, top, width = (int(value) for value in sys.argv[1:4])
    move = float(sys.argv[4]) if len(sys.argv) > 4 else 0.2
    start = float(sys.argv[5]) if len(sys.argv) > 5 else 0
    screen = Display()
    x11, display = screen.x11, screen.display
    # The dock, its band reserved from the screen's top edge down.
    screen.dock((left, top, width, STRIP), (0, 0, top + STRIP, 0, 0, 0, 0, 0, left, left + width - 1, 0, 0), 0x303030)

    # The point of this wait is to let time pass, as a tray still starting
    # takes it.
    time.sleep(start)
    opcode = screen.take_tray(x11.XCreateSimpleWindow(display, screen.root, -1, -1, 1, 1, 0, 0, 0))
    print("ready", flush=True)

    # Icons shown at the origin, each with the moment it is moved to its
    # place.
    waiting, holders = [], {}
    event = (ctypes.c_long * 24)()
    while True:
        if waiting and time.monotonic() >= waiting[0][0]:
            _, icon = waiting.pop(0)
            place = (left + width - 30, top + (STRIP - ICON) // 2)
            x11.XMoveWindow(display, holders[icon], *place)
            x11.XFlush(display)
            print("placed", hex(icon), "at", *place, flush=True)
            continue
        if not x11.XPending(display):
            time.sleep(0.01)
            continue
        icon = screen.next_dock_request(opcode, event)
        if icon is None or icon in holders:
            continue
        # A window of the tray's own, over the window manager's head, at the
        # origin where a new window stands.
        holder = x11.XCreateSimpleWindow(display, screen.root, 0, 0, ICON, ICON, 0, 0, 0x303030)
        attributes = SetWindowAttributes(override_redirect=1)
        x11.XChangeWindowAttributes(display, holder, CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        holders[icon] = holder
        # Back to the root window, not destroyed, should the tray go first.
        x11.XAddToSaveSet(display, icon)
        x11.XReparentWindow(display, icon, holder, 0, 0)
        x11.XResizeWindow(display, icon, ICON, ICON)
        x11.XMapWindow(display, icon)
        x11.XMapWindow(display, holder)
        x11.XFlush(display)
        print("took", hex(icon), "at 0 0", flush=True)
        waiting.append((time.monotonic() + move, icon))


if __name__ == "__main__":
    main()
