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
        of them there are, "picture" which they are (WxH-HEX, the box's
        rows of bits)
    python3 tray_pixels.py alike PICTURE PICTURE
        true when the two pictures are of one size and at most a tenth of
        the pixels standing out in either stand out in one only: an icon
        drawn again over a background a shade lighter or darker loses or
        gains a few pixels at its edges, one drawn over another picture
        many more
    python3 tray_pixels.py show PICTURE
        prints the picture, a row of "#" (standing out) and "." a line
"""

import collections
import sys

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
            rows_of_bits = "".join("1" if bit else "0" for line in mask for bit in line)
            drawing = f"{col - start}x{len(mask)}-{int('1' + rows_of_bits, 2):x}"
            found.append((x + start, y + rows[0], col - start, len(mask), count, drawing))
            start = None
    return found


def bits(picture):
    size, number = picture.split("-")
    return size, bin(int(number, 16))[3:]


def alike(first, second):
    (size, a), (other, b) = bits(first), bits(second)
    if size != other:
        return False
    differing = sum(1 for p, q in zip(a, b) if p != q)
    return differing * 10 <= min(a.count("1"), b.count("1"))


def main(argv):
    if argv[0] == "alike":
        return 0 if alike(argv[1], argv[2]) else 1
    if argv[0] == "show":
        size, rows = bits(argv[1])
        width = int(size.split("x")[0])
        for start in range(0, len(rows), width):
            print(rows[start:start + width].replace("1", "#").replace("0", "."))
        return 0
    screen = Screen()
    command, numbers = argv[0], [int(value) for value in argv[1:5]]
    if command == "icons":
        for icon in icons(screen, *numbers):
            print(*icon)
        return 0
    raise SystemExit(f"unknown command {command}")


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
