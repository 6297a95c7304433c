"""A system tray (the XEmbed system tray protocol) that takes an icon in as
GNOME Shell does: into a window of its own, made at the screen's origin and
shown there, which it moves to the icon's place in its dock only a moment
later. Its dock is a strip 28 pixels high along the top of the rectangle
given (a monitor, in X pixels), of the dock type, reserving its band; the
icon's place is at the strip's right end. Given a delay first, it takes the
tray's selection that long after it starts, as a tray still starting at a
login does (Xlib through ctypes, as forgetful_tray.py).

    python3 late_embedding_tray.py X Y WIDTH [MOVE_SECONDS [START_SECONDS]]
        runs until killed, printing "ready" once it holds the selection,
        "took WINDOW at 0 0" once an icon shows at the origin and "placed
        WINDOW at X Y" once it stands in the dock; MOVE_SECONDS (0.2 by
        default) between the two
"""

import ctypes
import ctypes.util
import sys
import time

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
REQUEST_DOCK = 0
XA_ATOM = 4
XA_CARDINAL = 6
PROP_MODE_REPLACE = 0
CW_OVERRIDE_REDIRECT = 1 << 9
STRIP = 28
ICON = 22


class SetWindowAttributes(ctypes.Structure):
    _fields_ = [("background_pixmap", ctypes.c_ulong), ("background_pixel", ctypes.c_ulong),
                ("border_pixmap", ctypes.c_ulong), ("border_pixel", ctypes.c_ulong), ("bit_gravity", ctypes.c_int),
                ("win_gravity", ctypes.c_int), ("backing_store", ctypes.c_int), ("backing_planes", ctypes.c_ulong),
                ("backing_pixel", ctypes.c_ulong), ("save_under", ctypes.c_int), ("event_mask", ctypes.c_long),
                ("do_not_propagate_mask", ctypes.c_long), ("override_redirect", ctypes.c_int),
                ("colormap", ctypes.c_ulong), ("cursor", ctypes.c_ulong)]


class SizeHints(ctypes.Structure):
    _fields_ = [("flags", ctypes.c_long)] + [(name, ctypes.c_int) for name in (
        "x", "y", "width", "height", "min_width", "min_height", "max_width", "max_height", "width_inc", "height_inc",
        "min_aspect_x", "min_aspect_y", "max_aspect_x", "max_aspect_y", "base_width", "base_height", "win_gravity")]


US_POSITION = 1 << 0


def main():
    left, top, width = (int(value) for value in sys.argv[1:4])
    move = float(sys.argv[4]) if len(sys.argv) > 4 else 0.2
    start = float(sys.argv[5]) if len(sys.argv) > 5 else 0
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XChangeWindowAttributes.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong,
                                            ctypes.POINTER(SetWindowAttributes)]
    x11.XMoveWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int]
    x11.XSetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(SizeHints)]
    x11.XPending.argtypes = [ctypes.c_void_p]
    for name in ("XSetSelectionOwner", "XMapWindow", "XReparentWindow", "XSendEvent", "XNextEvent", "XFlush",
                 "XResizeWindow", "XAddToSaveSet"):
        getattr(x11, name).argtypes = None
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = x11.XDefaultRootWindow(display)

    def atom(name):
        return x11.XInternAtom(display, name, 0)

    # The dock, its band reserved from the screen's top edge down.
    dock = x11.XCreateSimpleWindow(display, root, left, top, width, STRIP, 0, 0, 0x303030)
    kind = (ctypes.c_long * 1)(atom(b"_NET_WM_WINDOW_TYPE_DOCK"))
    x11.XChangeProperty(display, dock, atom(b"_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PROP_MODE_REPLACE, kind, 1)
    strut = (ctypes.c_long * 12)(0, 0, top + STRIP, 0, 0, 0, 0, 0, left, left + width - 1, 0, 0)
    x11.XChangeProperty(display, dock, atom(b"_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PROP_MODE_REPLACE, strut, 12)
    # Where it asks to stand, not where the window manager would put it.
    hints = SizeHints(flags=US_POSITION, x=left, y=top, width=width, height=STRIP)
    x11.XSetWMNormalHints(display, dock, ctypes.byref(hints))
    x11.XMapWindow(ctypes.c_void_p(display), ctypes.c_ulong(dock))
    x11.XFlush(ctypes.c_void_p(display))

    # The point of this wait is to let time pass, as a tray still starting
    # takes it.
    time.sleep(start)
    selection = atom(b"_NET_SYSTEM_TRAY_S0")
    opcode = atom(b"_NET_SYSTEM_TRAY_OPCODE")
    manager = x11.XCreateSimpleWindow(display, root, -1, -1, 1, 1, 0, 0, 0)
    x11.XSetSelectionOwner(ctypes.c_void_p(display), ctypes.c_ulong(selection), ctypes.c_ulong(manager),
                           ctypes.c_ulong(0))
    announce = (ctypes.c_long * 24)()
    announce[0], announce[3], announce[4], announce[5], announce[6] = CLIENT_MESSAGE, display, root, atom(b"MANAGER"), 32
    announce[7], announce[8], announce[9] = 0, selection, manager
    x11.XSendEvent(ctypes.c_void_p(display), ctypes.c_ulong(root), 0, ctypes.c_long(STRUCTURE_NOTIFY_MASK),
                   ctypes.byref(announce))
    x11.XFlush(ctypes.c_void_p(display))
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
            x11.XFlush(ctypes.c_void_p(display))
            print("placed", hex(icon), "at", *place, flush=True)
            continue
        if not x11.XPending(display):
            time.sleep(0.01)
            continue
        x11.XNextEvent(ctypes.c_void_p(display), ctypes.byref(event))
        if ctypes.c_int.from_buffer(event).value != CLIENT_MESSAGE or event[5] != opcode or event[8] != REQUEST_DOCK:
            continue
        icon = event[9]
        if icon in holders:
            continue
        # A window of the tray's own, over the window manager's head, at the
        # origin where a new window stands.
        holder = x11.XCreateSimpleWindow(display, root, 0, 0, ICON, ICON, 0, 0, 0x303030)
        attributes = SetWindowAttributes(override_redirect=1)
        x11.XChangeWindowAttributes(display, holder, CW_OVERRIDE_REDIRECT, ctypes.byref(attributes))
        holders[icon] = holder
        # Back to the root window, not destroyed, should the tray go first.
        x11.XAddToSaveSet(ctypes.c_void_p(display), ctypes.c_ulong(icon))
        x11.XReparentWindow(ctypes.c_void_p(display), ctypes.c_ulong(icon), ctypes.c_ulong(holder), 0, 0)
        x11.XResizeWindow(ctypes.c_void_p(display), ctypes.c_ulong(icon), ICON, ICON)
        x11.XMapWindow(ctypes.c_void_p(display), ctypes.c_ulong(icon))
        x11.XMapWindow(ctypes.c_void_p(display), ctypes.c_ulong(holder))
        x11.XFlush(ctypes.c_void_p(display))
        print("took", hex(icon), "at 0 0", flush=True)
        waiting.append((time.monotonic() + move, icon))


if __name__ == "__main__":
    main()
