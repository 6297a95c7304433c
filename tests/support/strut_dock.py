"""A dock along one edge of the screen that holds no tray (a taskbar, say):
a window of the dock type whose _NET_WM_STRUT_PARTIAL reserves its band,
both set before it maps, as docks do (Xlib through ctypes, as
forgetful_tray.py).

    python3 strut_dock.py EDGE THICKNESS
        EDGE: top, bottom, left or right; runs until killed, printing
        "ready" once the dock has mapped
"""

import ctypes
import ctypes.util
import sys
import time

XA_ATOM = 4
XA_CARDINAL = 6
PROP_MODE_REPLACE = 0


def main():
    edge, thickness = sys.argv[1], int(sys.argv[2])
    x11 = ctypes.cdll.LoadLibrary(ctypes.util.find_library("X11"))
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XDisplayWidth.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XDisplayHeight.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XChangeProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_int,
                                    ctypes.c_int, ctypes.c_void_p, ctypes.c_int]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    display = x11.XOpenDisplay(None)
    if not display:
        sys.exit("cannot open the display")
    root = x11.XDefaultRootWindow(display)
    width, height = x11.XDisplayWidth(display, 0), x11.XDisplayHeight(display, 0)

    # x, y, width, height of the window; the strut's twelve values: left,
    # right, top, bottom, then the first and last pixel along each edge.
    strut = [0] * 12
    if edge == "top":
        place = (0, 0, width, thickness)
        strut[2], strut[8], strut[9] = thickness, 0, width - 1
    elif edge == "bottom":
        place = (0, height - thickness, width, thickness)
        strut[3], strut[10], strut[11] = thickness, 0, width - 1
    elif edge == "left":
        place = (0, 0, thickness, height)
        strut[0], strut[4], strut[5] = thickness, 0, height - 1
    elif edge == "right":
        place = (width - thickness, 0, thickness, height)
        strut[1], strut[6], strut[7] = thickness, 0, height - 1
    else:
        sys.exit("no such edge: " + edge)
    window = x11.XCreateSimpleWindow(display, root, *place, 0, 0, 0x505050)

    def atom(name):
        return x11.XInternAtom(display, name, 0)

    dock = (ctypes.c_long * 1)(atom(b"_NET_WM_WINDOW_TYPE_DOCK"))
    x11.XChangeProperty(display, window, atom(b"_NET_WM_WINDOW_TYPE"), XA_ATOM, 32, PROP_MODE_REPLACE, dock, 1)
    values = (ctypes.c_long * 12)(*strut)
    x11.XChangeProperty(display, window, atom(b"_NET_WM_STRUT_PARTIAL"), XA_CARDINAL, 32, PROP_MODE_REPLACE,
                        values, 12)
    x11.XMapWindow(display, window)
    x11.XSync(display, 0)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
