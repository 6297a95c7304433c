"""A system tray (the XEmbed system tray protocol) that misses the requests
of an icon to be taken in that come in the first half second after its
first one, as a tray busy starting now and then does (Qt's own request and
the application's come together), and takes the icon in on a later one: it
holds the screen's selection, announces itself, and then reparents the
icon's window into its own and maps it (x11_client.py). Given a number of
seconds, it misses the requests of that while instead: with 0 it takes an
icon in at its first request, as a desktop's bridge to StatusNotifier
trays does, and its output records every request it ever heard.

    python3 forgetful_tray.py [SECONDS]
        runs until killed, printing "ready" once it holds the selection,
        "request WINDOW COUNT" for each request heard and "took WINDOW" for
        each icon taken in
"""

import ctypes
import sys
import time

from x11_client import Display


def main():
    missed = float(sys.argv[1]) if len(sys.argv) > 1 else 0.5
    screen = Display()
    x11, display = screen.x11, screen.display
    tray = x11.XCreateSimpleWindow(display, screen.root, 600, 0, 200, 30, 0, 0, 0xE0E0E0)
    x11.XMapWindow(display, tray)
    opcode = screen.take_tray(tray)
    print("ready", flush=True)

    requests, first, taken = {}, {}, set()
    event = (ctypes.c_long * 24)()
    while True:
        icon = screen.next_dock_request(opcode, event)
        if icon is None:
            continue
        requests[icon] = requests.get(icon, 0) + 1
        first.setdefault(icon, time.monotonic())
        print("request", hex(icon), requests[icon], flush=True)
        if icon not in taken and time.monotonic() - first[icon] >= missed:
            taken.add(icon)
            x11.XReparentWindow(display, icon, tray, 170, 4)
            x11.XResizeWindow(display, icon, 22, 22)
            x11.XMapWindow(display, icon)
            x11.XFlush(display)
            print("took", hex(icon), flush=True)


if __name__ == "__main__":
    main()
