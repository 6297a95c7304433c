"""What the panel shows on screen, read off the X server's pixels, for the
end-to-end checks (Xlib through ctypes, as keyboard_walk.py reads them).

    python3 panel_pixels.py drawn X Y W H
        true when the rectangle (screen pixels) shows the panel's light
        surface: at least half of it light, where a window that was never
        drawn shows black
    python3 panel_pixels.py changes X Y W H SECONDS
        true when what the rectangle shows changes within SECONDS (a playing
        track's clock and activity bars move every second)
    python3 panel_pixels.py play-key X Y
        prints what the play key centred at X Y shows: "pause" (two bars
        with the key's orange between them, while the room plays), "play"
        (a triangle, white at the centre, while it is paused) or "unknown"
"""

import ctypes
import sys
import time

from keyboard_walk import Failure, Screen


def grab(screen, x, y, w, h):
    """The pixels of a rectangle of the screen (cut to it) at one moment."""
    x0, y0 = max(x, 0), max(y, 0)
    w, h = min(x + w, screen.width) - x0, min(y + h, screen.height) - y0
    image = screen.x11.XGetImage(screen.display, screen.root, x0, y0, w, h, ctypes.c_ulong(-1).value, 2)  # ZPixmap
    if not image:
        raise Failure("cannot read the screen")
    try:
        info = image.contents
        raw = ctypes.string_at(info.data, info.bytes_per_line * info.height)
        return Screen.Picture(raw, info.bytes_per_line, info.width, info.height)
    finally:
        screen.x11.XDestroyImage(image)


def light(pixel):
    return pixel is not None and min(pixel) >= 0xD8


def drawn(screen, x, y, w, h):
    picture = grab(screen, x, y, w, h)
    points = [(px, py) for px in range(0, picture.width, 4) for py in range(0, picture.height, 4)]
    return sum(1 for point in points if light(picture.pixel(*point))) * 2 >= len(points)


def changes(screen, x, y, w, h, seconds):
    first = grab(screen, x, y, w, h).raw
    deadline = time.time() + seconds
    while time.time() < deadline:
        time.sleep(0.1)
        if grab(screen, x, y, w, h).raw != first:
            return True
    return False


def play_key(screen, x, y):
    # Up and down the middle: between the bars, inside the triangle.
    picture = grab(screen, x, y - 2, 1, 5)
    centre = [picture.pixel(0, row) for row in range(5)]
    if all(light(pixel) for pixel in centre):
        return "play"
    if all(pixel is not None and pixel[0] >= 0xC0 and pixel[1] < 0xA0 and pixel[2] < 0x80 for pixel in centre):
        return "pause"
    return "unknown"


def main(argv):
    screen = Screen()
    command, numbers = argv[0], [int(value) for value in argv[1:5]]
    if command == "drawn":
        return 0 if drawn(screen, *numbers) else 1
    if command == "changes":
        return 0 if changes(screen, *numbers, float(argv[5])) else 1
    if command == "play-key":
        print(play_key(screen, *numbers))
        return 0
    raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
