"""A system tray (the XEmbed system tray protocol) that misses the requests
of an icon to be taken in that come in the first half second after its
first one, as a tray busy starting now and then does (Qt's own request and
the application's come together), and takes the icon in on a later one: it
holds the screen's selection, announces itself, and then reparents the
icon's window into its own and maps it (Xlib through ctypes, as
keyboard_walk.py reads the screen). Given a number of seconds, it misses the
requests of that while instead: with 0 it takes an icon in at its first
request, as a desktop's bridge to StatusNotifier trays does, and its output
records every request it ever heard.

    python3 forgetful_tray.py [SECONDS]
        runs until killed, printing "ready" once it holds the selection,
        "request WINDOW COUNT" for each request heard and "took WINDOW" for
        each icon taken in
"""

import ctypes
import ctypes.util
import sys
import time

CLIENT_MESSAGE = 33
STRUCTURE_NOTIFY_MASK = 1 << 17
REQUEST_DOCK = 0


def main():
    missed = float(sys.argv[1]) if len(sys.argv) > 1 else 0.5
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    for name in ("XSetSelectionOwner", "XMapWindow", "XReparentWindow", "XSendEvent", "XNextEvent", "XFlush",
                 "XResizeWindow"):
        getattr(x11, name).argtypes = None
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = x11.XDefaultRootWindow(display)
    selection = x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_S0", 0)
    opcode = x11.XInternAtom(display, b"_NET_SYSTEM_TRAY_OPCODE", 0)
    manager = x11.XInternAtom(display, b"MANAGER", 0)
    tray = x11.XCreateSimpleWindow(display, ctypes.c_ulong(root), 600, 0, 200, 30, 0, 0, 0xE0E0E0)
    x11.XMapWindow(ctypes.c_void_p(display), ctypes.c_ulong(tray))
    x11.XSetSelectionOwner(ctypes.c_void_p(display), ctypes.c_ulong(selection), ctypes.c_ulong(tray), ctypes.c_ulong(0))

    # XClientMessageEvent, as longs: type, serial, send_event, display,
    # window, message_type, format, then data.l[5]. An XEvent is 24 longs.
    announce = (ctypes.c_long * 24)()
    announce[0], announce[3], announce[4], announce[5], announce[6] = CLIENT_MESSAGE, display, root, manager, 32
    announce[7], announce[8], announce[9] = 0, selection, tray
    x11.XSendEvent(ctypes.c_void_p(display), ctypes.c_ulong(root), 0, ctypes.c_long(STRUCTURE_NOTIFY_MASK),
                   ctypes.byref(announce))
    x11.XFlush(ctypes.c_void_p(display))
    print("ready", flush=True)

    requests, first, taken = {}, {}, set()
    event = (ctypes.c_long * 24)()
    while True:
        x11.XNextEvent(ctypes.c_void_p(display), ctypes.byref(event))
        if ctypes.c_int.from_buffer(event).value != CLIENT_MESSAGE or event[5] != opcode or event[8] != REQUEST_DOCK:
            continue
        icon = event[9]
        requests[icon] = requests.get(icon, 0) + 1
        first.setdefault(icon, time.monotonic())
        print("request", hex(icon), requests[icon], flush=True)
        if icon not in taken and time.monotonic() - first[icon] >= missed:
            taken.add(icon)
            x11.XReparentWindow(ctypes.c_void_p(display), ctypes.c_ulong(icon), ctypes.c_ulong(tray), 170, 4)
            x11.XResizeWindow(ctypes.c_void_p(display), ctypes.c_ulong(icon), 22, 22)
            x11.XMapWindow(ctypes.c_void_p(display), ctypes.c_ulong(icon))
            x11.XFlush(ctypes.c_void_p(display))
            print("took", hex(icon), flush=True)


if __name__ == "__main__":
    main()
