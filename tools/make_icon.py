#!/usr/bin/env python3
"""Writes data/IDI_MV.ico: the program's icon, one group with a 32x32 and a
16x16 image of 16 colours (4 bits a pixel, with a transparency mask). The
picture, a white M on a blue disc, is drawn here from code."""
import os
import struct

PALETTE = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128),
           (0, 128, 128), (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0),
           (255, 255, 0), (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255)]
BLUE, DARK, WHITE, YELLOW = 12, 4, 15, 11


def picture(n):
    """Colour index per pixel (top row first), or None where transparent."""
    px = [[None] * n for _ in range(n)]
    c = (n - 1) / 2
    for y in range(n):
        for x in range(n):
            d = ((x - c) ** 2 + (y - c) ** 2) ** 0.5
            if d <= n / 2 - 0.5:
                px[y][x] = DARK if d > n / 2 - 1.5 - n / 16 else BLUE
    s = n / 32
    # The letter M, in the 32-pixel grid scaled to n.
    strokes = [(9, 9, 12, 23), (20, 9, 23, 23)]
    for (x0, y0, x1, y1) in strokes:
        for y in range(int(y0 * s), int(y1 * s)):
            for x in range(int(x0 * s), int(x1 * s)):
                px[y][x] = WHITE
    for i in range(int(7 * s)):
        for w in range(max(1, int(3 * s))):
            px[int((10 + i) * s) if s < 1 else int(10 * s) + i][int(12 * s) + i + w - 1] = WHITE
            px[int((10 + i) * s) if s < 1 else int(10 * s) + i][int(20 * s) - i - w] = WHITE
    px[int(5 * s)][int(16 * s)] = YELLOW
    return px


def image(n):
    px = picture(n)
    rows = []
    for y in reversed(range(n)):  # bottom-up
        row = bytearray()
        for x in range(0, n, 2):
            a, b = (px[y][x] or 0), (px[y][x + 1] or 0)
            row.append(a << 4 | b)
        rows.append(bytes(row) + b"\0" * ((-len(row)) % 4))
    mask = []
    for y in reversed(range(n)):
        bits = 0
        for x in range(n):
            bits = bits << 1 | (1 if px[y][x] is None else 0)
        row = bits.to_bytes(n // 8, "big")
        mask.append(row + b"\0" * ((-len(row)) % 4))
    head = struct.pack("<IiiHHIIiiII", 40, n, 2 * n, 1, 4, 0, 0, 0, 0, 16, 0)
    pal = b"".join(bytes((b, g, r, 0)) for (r, g, b) in PALETTE)
    return head + pal + b"".join(rows) + b"".join(mask)


def main():
    imgs = [image(32), image(16)]
    out = struct.pack("<HHH", 0, 1, len(imgs))
    off = 6 + 16 * len(imgs)
    for n, data in zip((32, 16), imgs):
        out += struct.pack("<BBBBHHII", n, n, 16, 0, 1, 4, len(data), off)
        off += len(data)
    out += b"".join(imgs)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "IDI_MV.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
