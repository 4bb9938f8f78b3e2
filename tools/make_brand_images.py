#!/usr/bin/env python3
"""Draws the program's icon and logo (assets/brand/icon.png, logo.png) as plain PNGs.

The mark is a survey station: a white triangle with a centre dot on a deep blue rounded square,
over a thin orange baseline. Written with the standard library only (zlib), anti-aliased by 4x4
supersampling, so the images can be rebuilt anywhere: python3 tools/make_brand_images.py
"""
import math
import os
import struct
import zlib

BLUE = (31, 42, 54)
WHITE = (240, 244, 248)
ORANGE = (255, 107, 53)


def inside_rounded(x, y, size, r):
    cx = min(max(x, r), size - r)
    cy = min(max(y, r), size - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (q[0] - p[0]) * (y - p[1]) - (q[1] - p[1]) * (x - p[0])
    s1, s2, s3 = side(a, b), side(b, c), side(c, a)
    return (s1 >= 0 and s2 >= 0 and s3 >= 0) or (s1 <= 0 and s2 <= 0 and s3 <= 0)


def colour_at(x, y, size):
    """RGBA of one sample point of the mark at this size."""
    if not inside_rounded(x, y, size, size * 0.18):
        return (0, 0, 0, 0)
    u, v = x / size, y / size
    if 0.16 <= u <= 0.84 and 0.80 <= v <= 0.84:
        return ORANGE + (255,)
    a, b, c = (0.5 * size, 0.16 * size), (0.82 * size, 0.72 * size), (0.18 * size, 0.72 * size)
    outer = inside_triangle(x, y, a, b, c)
    shrink = lambda p: (0.5 * size + (p[0] - 0.5 * size) * 0.72, 0.533 * size + (p[1] - 0.533 * size) * 0.72)
    inner = inside_triangle(x, y, shrink(a), shrink(b), shrink(c))
    if outer and not inner:
        return WHITE + (255,)
    if math.hypot(u - 0.5, v - 0.533) <= 0.05:
        return ORANGE + (255,)
    return BLUE + (255,)


def image(size):
    rows = []
    n = 4
    for py in range(size):
        row = bytearray([0])  # filter: none
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(n):
                for sx in range(n):
                    c = colour_at(px + (sx + 0.5) / n, py + (sy + 0.5) / n, size)
                    a = c[3]
                    for k in range(3):
                        acc[k] += c[k] * a
                    acc[3] += a
            alpha = acc[3] / (n * n)
            rgb = [int(round(acc[k] / acc[3])) if acc[3] else 0 for k in range(3)]
            row += bytes(rgb + [int(round(alpha))])
        rows.append(bytes(row))
    return b"".join(rows)


def png(path, size):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data) & 0xFFFFFFFF)
    raw = image(size)
    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


if __name__ == "__main__":
    here = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "assets", "brand")
    os.makedirs(here, exist_ok=True)
    png(os.path.join(here, "icon.png"), 64)
    png(os.path.join(here, "logo.png"), 256)
