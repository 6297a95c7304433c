"""Xlib through ctypes for the small X clients the end-to-end checks run
themselves (forgetful_tray.py, late_embedding_tray.py, strut_dock.py): the
display with the calls they make declared, atoms, a dock window that
reserves its band, and the system tray's selection taken and announced.
"""

import ctypes
import ctypes.util
import sys

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
XA_ATOM = 4
XA_CARDINAL = 6
PROP_MODE_REPLACE = 0
CW_OVERRIDE_REDIRECT = 1 << 9
US_POSITION = 1 << 0
# The system tray protocol's request to take a window in.
REQUEST_DOCK = 0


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


class Display:
    """The display of $DISPLAY, its library (`x11`, each call declared with
    the display first), its pointer (`display`) and its root window."""

    def __init__(self):
        x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11") or "libX11.so.6")
        display, window, atom, integer = ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int
        declared = {
            "XOpenDisplay": (display, [ctypes.c_char_p]),
            "XDefaultRootWindow": (window, [display]),
            "XDisplayWidth": (integer, [display, integer]),
            "XDisplayHeight": (integer, [display, integer]),
            "XInternAtom": (atom, [display, ctypes.c_char_p, integer]),
            "XCreateSimpleWindow": (window, [display, window, integer, integer, ctypes.c_uint, ctypes.c_uint,
                                             ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]),
            "XChangeProperty": (integer, [display, window, atom, atom, integer, integer, ctypes.c_void_p, integer]),
            "XChangeWindowAttributes": (integer, [display, window, ctypes.c_ulong,
                                                  ctypes.POINTER(SetWindowAttributes)]),
            "XSetWMNormalHints": (None, [display, window, ctypes.POINTER(SizeHints)]),
            "XSetSelectionOwner": (integer, [display, atom, window, ctypes.c_ulong]),
            "XSendEvent": (integer, [display, window, integer, ctypes.c_long, ctypes.c_void_p]),
            "XMapWindow": (integer, [display, window]),
            "XReparentWindow": (integer, [display, window, window, integer, integer]),
            "XResizeWindow": (integer, [display, window, ctypes.c_uint, ctypes.c_uint]),
            "XMoveWindow": (integer, [display, window, integer, integer]),
            "XAddToSaveSet": (integer, [display, window]),
            "XNextEvent": (integer, [display, ctypes.c_void_p]),
            "XPending": (integer, [display]),
            "XFlush": (integer, [display]),
            "XSync": (integer, [display, integer]),
        }
        for name, (result, arguments) in declared.items():
            function = getattr(x11, name)
            function.restype = result
            function.argtypes = arguments
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            sys.exit("cannot open the display")
        self.root = x11.XDefaultRootWindow(self.display)

    def atom(self, name):
        return self.x11.XInternAtom(self.display, name, 0)

    def size(self):
        return self.x11.XDisplayWidth(self.display, 0), self.x11.XDisplayHeight(self.display, 0)

    def dock(self, place, strut, colour=0x505050):
        """Maps a window of the dock type at `place` (x, y, width, height)
        where it asks to stand, its band reserved by `strut` (the twelve
        values of _NET_WM_STRUT_PARTIAL), both set before it maps, as docks
        do; returns it."""
        x11, display = self.x11, self.display
        window = x11.XCreateSimpleWindow(display, self.root, *place, 0, 0, colour)
        kind = (ctypes.c_long * 1)(self.atom(b"_NET_WM_WINDOW_TYPE_DOCK"))
        x11.XChangeProperty(display, window, self.atom(b"_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PROP_MODE_REPLACE, kind, 1)
        values = (ctypes.c_long * 12)(*strut)
        x11.XChangeProperty(display, window, self.atom(b"_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PROP_MODE_REPLACE,
                            values, 12)
        hints = SizeHints(flags=US_POSITION, x=place[0], y=place[1], width=place[2], height=place[3])
        x11.XSetWMNormalHints(display, window, ctypes.byref(hints))
        x11.XMapWindow(display, window)
        x11.XSync(display, 0)
        return window

    def take_tray(self, manager):
        """Takes the screen's system tray selection for the window `manager`
        and announces it to the root window's listeners (ICCCM's MANAGER
        message); returns the atom of the tray's requests."""
        x11, display = self.x11, self.display
        selection = self.atom(b"_NET_SYSTEM_TRAY_S0")
        x11.XSetSelectionOwner(display, selection, manager, 0)
        # XClientMessageEvent, as longs: type, serial, send_event, display,
        # window, message_type, format, then data.l[5]. An XEvent is 24
        # longs.
        announce = (ctypes.c_long * 24)()
        announce[0], announce[3], announce[4], announce[5], announce[6] = (
            CLIENT_MESSAGE, display, self.root, self.atom(b"MANAGER"), 32)
        announce[7], announce[8], announce[9] = 0, selection, manager
        x11.XSendEvent(display, self.root, 0, STRUCTURE_NOTIFY_MASK, ctypes.byref(announce))
        x11.XFlush(display)
        return self.atom(b"_NET_SYSTEM_TRAY_OPCODE")

    def next_dock_request(self, opcode, event):
        """Reads the next event into `event` (24 longs); the window a
        request to take an icon in names, or None for any other event."""
        self.x11.XNextEvent(self.display, ctypes.byref(event))
        if ctypes.c_int.from_buffer(event).value != CLIENT_MESSAGE or event[5] != opcode or event[8] != REQUEST_DOCK:
            return None
        return event[9]
