"""Writes zelvoide.ico: the IDE launcher's icon group, four 32-bit images of
48, 64, 96 and 128 pixels square (a rounded square with a "Z").

    python3 make_icon.py [output path]
"""

import struct
import sys

SIZES = (48, 64, 96, 128)
BACKGROUND = (0x2B, 0x5C, 0xA8)  # blue, as red, green, blue
FOREGROUND = (0xF2, 0xF5, 0xFA)


def coverage(size, x, y):
    """How much of pixel (x, y) the artwork covers, with 4x4 supersampling."""
    hits = 0
    radius = size * 0.2
    for sy in range(4):
        for sx in range(4):
            px, py = x + (sx + 0.5) / 4, y + (sy + 0.5) / 4
            # Rounded square: distance from the inner rectangle's corners.
            cx = min(max(px, radius), size - radius)
            cy = min(max(py, radius), size - radius)
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius ** 2:
                hits += 1
    return hits / 16.0


def letter(size, x, y):
    """Whether pixel (x, y) lies on the "Z": top bar, bottom bar, diagonal."""
    left, right, top, bottom = size * 0.25, size * 0.75, size * 0.25, size * 0.75
    stroke = size * 0.11
    px, py = x + 0.5, y + 0.5
    if not (left <= px <= right and top <= py <= bottom):
        return False
    if py <= top + stroke or py >= bottom - stroke:
        return True
    # The diagonal from top right to bottom left.
    t = (py - top) / (bottom - top)
    return abs(px - (right - t * (right - left))) <= stroke * 0.75


def image(size):
    """One BMP-format icon image: header, BGRA rows bottom up, AND mask."""
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(size)):
        row = bytearray()
        for x in range(size):
            alpha = int(round(255 * coverage(size, x, y)))
            r, g, b = FOREGROUND if letter(size, x, y) else BACKGROUND
            row += bytes((b, g, r, alpha))
        rows.append(bytes(row))
    mask_row = ((size + 31) // 32) * 4
    return header + b"".join(rows) + b"\0" * (mask_row * size)


def icon():
    images = [image(size) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(images)


def main():
    path = sys.argv[1] if len(sys.argv) > 1 else "zelvoide.ico"
    with open(path, "wb") as f:
        f.write(icon())
    return 0


if __name__ == "__main__":
    sys.exit(main())
