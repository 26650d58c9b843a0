#!/usr/bin/env python3
"""Draws the Qt Creator plug-in's two icons (standard library only).

kestrune.ico: nine images, 16 and 32 px at 4 bpp; 16, 32 and 48 px at 8 and
at 32 bpp; 256 px at 32 bpp stored as PNG. OptionsImage.png: 24x24 RGBA.

Usage: tools/make-qt-icons.py [output dir]   (default KestruneQtPlugin/resources)
The output is deterministic, so regenerating changes nothing unless the
drawing does.
"""
import math
import os
import struct
import sys
import zlib

SUPERSAMPLE = 4


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


def over(dst, src):
    """src over dst, straight alpha, components 0..1."""
    sa = src[3]
    da = dst[3] * (1 - sa)
    a = sa + da
    if a <= 0:
        return (0.0, 0.0, 0.0, 0.0)
    return tuple((src[i] * sa + dst[i] * da) / a for i in range(3)) + (a,)


def seg_dist(px, py, ax, ay, bx, by):
    vx, vy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * vx + (py - ay) * vy) / (vx * vx + vy * vy)))
    return math.hypot(px - (ax + t * vx), py - (ay + t * vy))


def kestrune_sample(u, v):
    """The window icon: a lens over a drop on a round badge."""
    c = (0.0, 0.0, 0.0, 0.0)
    r = math.hypot(u - 0.5, v - 0.5)
    if r <= 0.48:
        c = over(c, mix((0.12, 0.44, 0.55, 1.0), (0.07, 0.27, 0.38, 1.0), v))
    if seg_dist(u, v, 0.60, 0.60, 0.84, 0.84) <= 0.065:
        c = over(c, (0.95, 0.55, 0.16, 1.0))
    lens = math.hypot(u - 0.42, v - 0.42)
    if lens <= 0.19:
        c = over(c, (0.85, 0.93, 0.97, 0.55))
    if 0.19 <= lens <= 0.26:
        c = over(c, (1.0, 1.0, 1.0, 1.0))
    # the drop: a circle with a point on top
    du, dv = u - 0.42, v - 0.46
    if math.hypot(du, dv) <= 0.08 or (dv < 0 and dv > -0.17 and abs(du) <= 0.08 * (1 + dv / 0.17)):
        c = over(c, (0.84, 0.15, 0.24, 1.0))
    return c


def options_sample(u, v):
    """The options icon: a gear."""
    du, dv = u - 0.5, v - 0.5
    r = math.hypot(du, dv)
    ang = math.atan2(dv, du)
    tooth = 0.5 + 0.5 * math.cos(8 * ang)
    outer = 0.34 + (0.12 if tooth > 0.5 else 0.0)
    if 0.14 <= r <= outer:
        return (0.35, 0.40, 0.44, 1.0)
    return (0.0, 0.0, 0.0, 0.0)


def render(sample, size):
    """Rows of (r, g, b, a) bytes, top row first."""
    rows = []
    n = SUPERSAMPLE
    for y in range(size):
        row = []
        for x in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(n):
                for sx in range(n):
                    c = sample((x + (sx + 0.5) / n) / size, (y + (sy + 0.5) / n) / size)
                    # premultiplied accumulation
                    acc[0] += c[0] * c[3]
                    acc[1] += c[1] * c[3]
                    acc[2] += c[2] * c[3]
                    acc[3] += c[3]
            a = acc[3] / (n * n)
            if acc[3] > 0:
                rgb = [acc[i] / acc[3] for i in range(3)]
            else:
                rgb = [0.0, 0.0, 0.0]
            row.append(tuple(int(round(max(0.0, min(1.0, k)) * 255)) for k in rgb + [a]))
        rows.append(row)
    return rows


def png(rows):
    h = len(rows)
    w = len(rows[0])
    raw = b"".join(b"\x00" + bytes(k for px in row for k in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


VGA16 = [(0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
         (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255), (255, 0, 255),
         (0, 255, 255), (255, 255, 255)]


def palette256():
    pal = list(VGA16)
    # a 6x6x6 colour cube, then greys
    for r in range(6):
        for g in range(6):
            for b in range(6):
                pal.append((r * 51, g * 51, b * 51))
    while len(pal) < 256:
        k = (len(pal) - 232) * 10 + 8
        pal.append((k, k, k))
    return pal[:256]


def nearest(pal, rgb):
    best, bestd = 0, None
    for i, p in enumerate(pal):
        d = (p[0] - rgb[0]) ** 2 + (p[1] - rgb[1]) ** 2 + (p[2] - rgb[2]) ** 2
        if bestd is None or d < bestd:
            best, bestd = i, d
    return best


def row_pad(b):
    return b + b"\x00" * ((4 - len(b) % 4) % 4)


def dib(rows, bpp):
    """An icon image in DIB form: header, palette, colour bits, AND mask."""
    size = len(rows)
    pal = VGA16 if bpp == 4 else palette256() if bpp == 8 else []
    xor_rows = []
    and_rows = []
    for row in reversed(rows):  # DIBs run bottom-up
        if bpp == 32:
            xor_rows.append(row_pad(bytes(k for (r, g, b, a) in row for k in (b, g, r, a))))
        else:
            idx = [nearest(pal, px[:3]) if px[3] >= 128 else 0 for px in row]
            if bpp == 4:
                packed = bytes((idx[i] << 4) | (idx[i + 1] if i + 1 < len(idx) else 0) for i in range(0, len(idx), 2))
            else:
                packed = bytes(idx)
            xor_rows.append(row_pad(packed))
        bits = 0
        mask = bytearray()
        for x, px in enumerate(row):
            bits = (bits << 1) | (1 if px[3] < 128 else 0)
            if x % 8 == 7:
                mask.append(bits)
                bits = 0
        if size % 8:
            mask.append(bits << (8 - size % 8))
        and_rows.append(row_pad(bytes(mask)))
    xor = b"".join(xor_rows)
    andm = b"".join(and_rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, bpp, 0, len(xor) + len(andm), 0, 0,
                         len(pal), 0)
    return header + b"".join(bytes((b, g, r, 0)) for (r, g, b) in pal) + xor + andm


def ico(images):
    """images: list of (size, bpp, data)."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, blobs = b"", b""
    for size, bpp, data in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 16 if bpp == 4 else 0, 0, 1, bpp, len(data),
                               offset)
        blobs += data
        offset += len(data)
    return out + entries + blobs


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "KestruneQtPlugin", "resources")
    os.makedirs(outdir, exist_ok=True)

    renders = {s: render(kestrune_sample, s) for s in (16, 32, 48, 256)}
    images = [(16, 4, dib(renders[16], 4)), (32, 4, dib(renders[32], 4)),
              (16, 8, dib(renders[16], 8)), (32, 8, dib(renders[32], 8)), (48, 8, dib(renders[48], 8)),
              (16, 32, dib(renders[16], 32)), (32, 32, dib(renders[32], 32)), (48, 32, dib(renders[48], 32)),
              (256, 32, png(renders[256]))]
    with open(os.path.join(outdir, "kestrune.ico"), "wb") as f:
        f.write(ico(images))
    with open(os.path.join(outdir, "OptionsImage.png"), "wb") as f:
        f.write(png(render(options_sample, 24)))


if __name__ == "__main__":
    main()
