#!/usr/bin/env python3
"""Draws the page's icon, a framed bar chart in the screen's colours, as PNG files, and as the
icon file of statcalc.exe (a .ico of PNG pictures, one a size):

    tools/page_icon.py web/statcalc-icon-192.png:192 web/statcalc-icon-512.png:512
    tools/page_icon.py windows/statcalc.ico:16,24,32,48,256

The pictures are checked in; run this again only to change them. Needs nothing but Python.
"""
import struct
import sys
import zlib

BLACK = (0, 0, 0)
GREY = (170, 170, 170)
WHITE = (255, 255, 255)


def pixel(x, y):
    """The colour at (x, y) of the unit square, y going down."""
    # A double frame, as the title screen's, inside the middle four fifths.
    for inset in (0.10, 0.16):
        if inset <= x <= 1 - inset and inset <= y <= 1 - inset:
            edge = min(x - inset, 1 - inset - x, y - inset, 1 - inset - y)
            if edge < 0.025:
                return GREY
    # Five bars standing on the frame's floor, and their mean across them.
    heights = (0.20, 0.34, 0.46, 0.28, 0.38)
    floor, left, width, gap = 0.78, 0.26, 0.08, 0.03
    mean = floor - sum(heights) / len(heights)
    if left <= x <= left + 5 * width + 4 * gap and abs(y - mean) < 0.012:
        return WHITE
    for i, height in enumerate(heights):
        start = left + i * (width + gap)
        if start <= x <= start + width and floor - height <= y <= floor:
            return GREY
    return BLACK


def png(size, alpha=False):
    rows = bytearray()
    for y in range(size):
        rows.append(0)  # no filter
        for x in range(size):
            rows.extend(pixel((x + 0.5) / size, (y + 0.5) / size))
            if alpha:
                rows.append(255)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    # 8-bit RGB, or RGBA (opaque), which is what an icon file's PNG pictures are.
    header = struct.pack(">IIBBBBB", size, size, 8, 6 if alpha else 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(bytes(rows), 9)) + chunk(b"IEND", b""))


def ico(sizes):
    """An icon file: its directory, then each size's picture as a PNG (Windows Vista on)."""
    pictures = [png(size, alpha=True) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for size, picture in zip(sizes, pictures):
        side = size % 256  # 256 is written 0
        out += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(picture), offset)
        offset += len(picture)
    return out + b"".join(pictures)


def main(arguments):
    if not arguments:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    for argument in arguments:
        path, size = argument.rsplit(":", 1)
        if path.endswith(".ico"):
            sizes = [int(s) for s in size.split(",")]
            with open(path, "wb") as out:
                out.write(ico(sizes))
            print(f"{path}: " + ", ".join(f"{s} x {s}" for s in sizes))
            continue
        with open(path, "wb") as out:
            out.write(png(int(size)))
        print(f"{path}: {size} x {size}")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
