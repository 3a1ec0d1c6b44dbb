#!/usr/bin/env python3
"""Writes the six 16x16 page icons (black and white sets) as GIF files.
Run once by hand when the pictures change; the GIFs are kept in resources/icons."""
import struct, sys, os

FOLDER = [
    "................",
    "................",
    ".#####..........",
    "#.....#.........",
    "#......#######..",
    "#............#..",
    "#.############..",
    "#.#..........#..",
    "#.#..........#..",
    "#.#..........#..",
    "#.#..........#..",
    "#.#..........#..",
    "#.############..",
    "##..............",
    "................",
    "................",
]
TXT = [
    "................",
    "..#########.....",
    "..#.......##....",
    "..#.......#.#...",
    "..#.#####.####..",
    "..#..........#..",
    "..#.########.#..",
    "..#..........#..",
    "..#.########.#..",
    "..#..........#..",
    "..#.########.#..",
    "..#..........#..",
    "..#.######...#..",
    "..#..........#..",
    "..############..",
    "................",
]
MSTICK = [
    "................",
    "................",
    "................",
    "..###########...",
    "..#.........##..",
    "..#.#.#.#.#..#..",
    "..#.#.#.#.#..#..",
    "..#..........#..",
    "..#..######..#..",
    "..#..#....#..#..",
    "..#..######..#..",
    "..#..........#..",
    "..############..",
    "................",
    "................",
    "................",
]

def gif(rows, ink):
    w, h = 16, 16
    # palette: 0 transparent background (white), 1 ink
    pal = bytes([255, 255, 255]) + bytes(ink) + bytes(3 * 126)  # 128 entries
    out = b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF6, 0, 0) + pal
    out += b"\x21\xF9\x04\x01\x00\x00\x00\x00"  # transparent index 0
    out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
    pixels = [1 if c == "#" else 0 for row in rows for c in row]
    # Uncompressed LZW: 8-bit codes, a clear code every 100 literals.
    codes = []
    for i, p in enumerate(pixels):
        if i % 100 == 0:
            codes.append(128)
        codes.append(p)
    codes.append(129)
    data = bytes(codes)
    out += b"\x07"
    for i in range(0, len(data), 255):
        chunk = data[i:i + 255]
        out += bytes([len(chunk)]) + chunk
    out += b"\x00\x3B"
    return out

def main(folder):
    black, white = (0, 0, 0), (255, 255, 255)
    for name, rows in (("folder", FOLDER), ("txt", TXT), ("mstick", MSTICK)):
        open(os.path.join(folder, name + ".gif"), "wb").write(gif(rows, black))
        # white set: white ink, so a dark background is needed; index 0 stays transparent
        open(os.path.join(folder, name + "_w.gif"), "wb").write(gif(rows, white))

if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "resources/icons")
