"""The icons a desktop's tray shows, read off the X server's pixels, for the
end-to-end checks on real desktop shells (Xlib through ctypes, as
panel_pixels.py reads them).

    python3 tray_pixels.py icons X Y W H
        prints one line "x y width height standing picture" for each
        icon drawn in the strip X Y W H, left to right: a run of columns in
        which pixels stand out from the strip's own colour (on each row, the
        colour most of the row has: a strip may have a border or a
        gradient), cut where a column has none; x y width height is the
        box of its pixels that do (screen pixels), "standing" is how many
        of them there are, "picture" a digest of which they are.
"""

import collections
import sys
import zlib

from keyboard_walk import Screen
from panel_pixels import grab


def stands_out(pixel, background):
    return max(abs(a - b) for a, b in zip(pixel, background)) > 64


def icons(screen, x, y, w, h):
    picture = grab(screen, x, y, w, h)
    pixels = [[picture.pixel(col, row) for col in range(picture.width)] for row in range(picture.height)]
    backgrounds = [collections.Counter(row).most_common(1)[0][0] for row in pixels]
    standing = [[stands_out(pixel, background) for pixel in row] for row, background in zip(pixels, backgrounds)]
    found, start = [], None
    for col in range(picture.width + 1):
        inked = col < picture.width and any(standing[row][col] for row in range(picture.height))
        if inked and start is None:
            start = col
        elif not inked and start is not None:
            rows = [row for row in range(picture.height) if any(standing[row][start:col])]
            mask = [standing[row][start:col] for row in range(rows[0], rows[-1] + 1)]
            count = sum(map(sum, mask))
            digest = zlib.crc32(bytes(bit for line in mask for bit in line + [2]))
            found.append((x + start, y + rows[0], col - start, len(mask), count, f"{digest:08x}"))
            start = None
    return found


def main(argv):
    screen = Screen()
    command, numbers = argv[0], [int(value) for value in argv[1:5]]
    if command == "icons":
        for icon in icons(screen, *numbers):
            print(*icon)
        return 0
    raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
