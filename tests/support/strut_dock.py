"""A dock along one edge of the screen that holds no tray (a taskbar, say):
a window of the dock type whose _NET_WM_STRUT_PARTIAL reserves its band,
both set before it maps, as docks do (x11_client.py).

    python3 strut_dock.py EDGE THICKNESS
        EDGE: top, bottom, left or right; runs until killed, printing
        "ready" once the dock has mapped
"""

import sys
import time

from x11_client import Display


def main():
    edge, thickness = sys.argv[1], int(sys.argv[2])
    screen = Display()
    width, height = screen.size()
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
    screen.dock(place, strut)
    print("ready", flush=True)
    while True:
        time.sleep(3600)


if __name__ == "__main__":
    main()
