#!/usr/bin/env python3
"""Draws the SYNC picture: two overlapping discs, a darker blue one at the lower
left in front of a lighter blue one at the upper right.

Writes, from one design:
  resources/sync.bmp          32 x 32, 24 bits, hard edges on white; the window
                              draws white as transparent
  packaging/icons/hicolor/    the application icon: PNG (RGBA, anti-aliased) in
                              the usual sizes and a scalable SVG

Run by hand from the top folder when the picture changes; the files are kept in
the repository. Standard library only. The output is the same at every run."""
import os
import struct
import sys
import zlib

APP_ID = "io.github.torvane.Torvane"
DESIGN = 32  # the design's own grid; every size is scaled from it
# (centre x, centre y, radius, colour), back to front.
DISCS = [
    (20.0, 12.0, 10.0, (0x6C, 0xB4, 0xF0)),  # lighter blue, upper right
    (12.0, 20.0, 10.0, (0x1E, 0x4B, 0xA0)),  # darker blue, lower left, in front
]
WHITE = (255, 255, 255)
ICON_SIZES = (16, 24, 32, 48, 64, 128, 256)


def coverage(px, py, size, disc):
    """How much of pixel (px, py) of a size x size image the disc covers, 0..1:
    4 x 4 samples inside the pixel, enough for smooth edges at every size."""
    cx, cy, r, _ = disc
    k = size / DESIGN
    cx, cy, r = cx * k, cy * k, r * k
    inside = 0
    for sy in range(4):
        dy = py + (sy + 0.5) / 4 - cy
        for sx in range(4):
            dx = px + (sx + 0.5) / 4 - cx
            if dx * dx + dy * dy <= r * r:
                inside += 1
    return inside / 16


def rgba_pixels(size):
    """Rows of (r, g, b, a) with real transparency, discs composited back to front."""
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            # premultiplied "over"
            r = g = b = a = 0.0
            for disc in DISCS:
                c = coverage(x, y, size, disc)
                if c == 0:
                    continue
                col = disc[3]
                r = col[0] * c + r * (1 - c)
                g = col[1] * c + g * (1 - c)
                b = col[2] * c + b * (1 - c)
                a = c + a * (1 - c)
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(a * 255)))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(v for px in row for v in px) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def bmp():
    """32 x 32, 24 bits, bottom-up. A pixel belongs to the front-most disc that
    holds its centre, else it is white: no blended edge, since a colour key
    cannot show a half-transparent one."""
    size = 32
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = WHITE
            for cx, cy, r, col in DISCS:
                dx, dy = x + 0.5 - cx, y + 0.5 - cy
                if dx * dx + dy * dy <= r * r:
                    colour = col
            row.append(colour)
        rows.append(row)
    pixels = b"".join(bytes(v for (r, g, b) in row for v in (b, g, r)) for row in reversed(rows))
    header_size = 14 + 40
    info = struct.pack("<IiiHHIIiiII", 40, size, size, 1, 24, 0, len(pixels), 3780, 3780, 0, 0)
    return b"BM" + struct.pack("<IHHI", header_size + len(pixels), 0, 0, header_size) + info + pixels


def svg():
    circles = "".join(
        '  <circle cx="%g" cy="%g" r="%g" fill="#%02X%02X%02X"/>\n' % (cx, cy, r, *col)
        for cx, cy, r, col in DISCS)
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">\n'
            % (DESIGN, DESIGN, DESIGN, DESIGN) + circles + "</svg>\n")


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    mode = "w" if isinstance(data, str) else "wb"
    with open(path, mode) as f:
        f.write(data)


def main(top):
    write(os.path.join(top, "resources", "sync.bmp"), bmp())
    icons = os.path.join(top, "packaging", "icons", "hicolor")
    for size in ICON_SIZES:
        write(os.path.join(icons, "%dx%d" % (size, size), "apps", APP_ID + ".png"), png(rgba_pixels(size)))
    write(os.path.join(icons, "scalable", "apps", APP_ID + ".svg"), svg())


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else ".")
