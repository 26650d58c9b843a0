#!/usr/bin/env python3
"""Draws the RAD Studio package's images (pure standard library).

Writes, into the directory given (default RadStudioPackage/resources):
  splash.bmp   32 x 32, 8 bits per pixel: about-box and splash-screen bitmap
  kestrune.ico eight images (16, 32 and 48 pixels at 24 and 32 bits; 16 and
               32 pixels at 4 bits): tool window and "Kestrune Window" icon
  options.ico  one 24 x 24 image at 32 bits: "Options" icon
and, by default, RadStudioPackage/tests/decoy-splash.bmp (16 x 16, the tests'
own bitmap of the same resource name).
The outputs are committed, so the build does not need this script; run it
again after changing the drawing.
"""
import os
import struct
import sys

# The mark: a dark teal disc with a light "K" (the bird's wing is the upper
# stroke) on a transparent ground.
TEAL = (0x1F, 0x6F, 0x78)
LIGHT = (0xF2, 0xE6, 0xC8)
EDGE = (0x0E, 0x3A, 0x40)
AMBER = (0xE0, 0x8A, 0x2C)


def shade(x, y, size):
    """Colour (r, g, b) or None (transparent) of pixel x, y (y from the top)."""
    c = (size - 1) / 2.0
    fx, fy = (x - c) / size, (y - c) / size
    d = (fx * fx + fy * fy) ** 0.5
    if d > 0.5:
        return None
    if d > 0.43:
        return EDGE
    # Stem of the K.
    if -0.24 <= fx <= -0.12 and -0.3 <= fy <= 0.3:
        return LIGHT
    # Upper stroke (wing) and lower stroke.
    t = 0.085
    if fy <= 0.02 and abs((fy + 0.0) + (fx + 0.12) * 1.05) < t and fx >= -0.14:
        return AMBER
    if fy >= -0.02 and abs(fy - (fx + 0.12) * 1.05) < t and fx >= -0.14:
        return LIGHT
    return TEAL


def options_shade(x, y, size):
    """A small gear: ring with teeth around a hole."""
    c = (size - 1) / 2.0
    fx, fy = (x - c) / size, (y - c) / size
    d = (fx * fx + fy * fy) ** 0.5
    import math
    a = math.atan2(fy, fx)
    tooth = 0.5 * (1 + math.cos(8 * a)) > 0.5
    outer = 0.46 if tooth else 0.36
    if d > outer:
        return None
    if d < 0.14:
        return None
    return TEAL if d > 0.24 else EDGE


PALETTE16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]


def nearest(rgb, palette):
    return min(range(len(palette)), key=lambda i: sum((a - b) ** 2 for a, b in zip(rgb, palette[i])))


def row_bytes(bits, width):
    return ((bits * width + 31) // 32) * 4


def icon_image(size, bits, draw):
    """One icon image: BITMAPINFOHEADER, palette, XOR bitmap, AND mask (bottom-up)."""
    header = struct.pack('<IiiHHIIiiII', 40, size, size * 2, 1, bits, 0, 0, 0, 0,
                         16 if bits == 4 else 0, 0)
    palette = b''
    if bits == 4:
        palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE16)
    xor = bytearray()
    mask = bytearray()
    for y in range(size - 1, -1, -1):
        line = bytearray()
        nibbles = []
        mbits = []
        for x in range(size):
            px = draw(x, y, size)
            mbits.append(1 if px is None else 0)
            if bits == 32:
                r, g, b = px or (0, 0, 0)
                line += struct.pack('<BBBB', b, g, r, 0 if px is None else 255)
            elif bits == 24:
                r, g, b = px or (0, 0, 0)
                line += struct.pack('<BBB', b, g, r)
            else:
                nibbles.append(0 if px is None else nearest(px, PALETTE16))
        if bits == 4:
            if len(nibbles) % 2:
                nibbles.append(0)
            line = bytearray((nibbles[i] << 4) | nibbles[i + 1] for i in range(0, len(nibbles), 2))
        line += b'\0' * (row_bytes(bits, size) - len(line))
        xor += line
        mline = bytearray()
        for i in range(0, size, 8):
            v = 0
            for j, m in enumerate(mbits[i:i + 8]):
                v |= m << (7 - j)
            mline.append(v)
        mline += b'\0' * (row_bytes(1, size) - len(mline))
        mask += mline
    return header + palette + bytes(xor) + bytes(mask)


def write_ico(path, images):
    """images: list of (size, bits, draw)."""
    blobs = [(s, b, icon_image(s, b, d)) for s, b, d in images]
    out = struct.pack('<HHH', 0, 1, len(blobs))
    offset = 6 + 16 * len(blobs)
    for size, bits, blob in blobs:
        colours = 16 if bits == 4 else 0
        out += struct.pack('<BBBBHHII', size % 256, size % 256, colours, 0, 1, bits, len(blob), offset)
        offset += len(blob)
    out += b''.join(blob for _, _, blob in blobs)
    with open(path, 'wb') as f:
        f.write(out)


def write_splash(path, size=32):
    """An 8-bit bitmap with a palette of the mark's colours and grey steps."""
    colours = [(0xFF, 0xFF, 0xFF), TEAL, LIGHT, EDGE, AMBER]
    colours += [(i, i, i) for i in range(0, 256, 256 // (256 - len(colours)) or 1)]
    colours = (colours + [(0, 0, 0)] * 256)[:256]
    pixels = bytearray()
    stride = row_bytes(8, size)
    for y in range(size - 1, -1, -1):
        line = bytearray()
        for x in range(size):
            px = shade(x, y, size)
            line.append(0 if px is None else colours.index(px))
        line += b'\0' * (stride - len(line))
        pixels += line
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in colours)
    info = struct.pack('<IiiHHIIiiII', 40, size, size, 1, 8, 0, len(pixels), 2835, 2835, 256, 0)
    offset = 14 + len(info) + len(palette)
    head = struct.pack('<2sIHHI', b'BM', offset + len(pixels), 0, 0, offset)
    with open(path, 'wb') as f:
        f.write(head + info + palette + bytes(pixels))


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    out = argv[1] if len(argv) > 1 else os.path.join(here, '..', 'RadStudioPackage', 'resources')
    os.makedirs(out, exist_ok=True)
    write_splash(os.path.join(out, 'splash.bmp'))
    write_ico(os.path.join(out, 'kestrune.ico'),
              [(16, 4, shade), (32, 4, shade),
               (16, 24, shade), (32, 24, shade), (48, 24, shade),
               (16, 32, shade), (32, 32, shade), (48, 32, shade)])
    write_ico(os.path.join(out, 'options.ico'), [(24, 32, options_shade)])
    # The registration tests' decoy: their own program carries a bitmap of
    # the same name, 16 x 16, so one taken from the wrong module shows.
    if len(argv) <= 1:
        write_splash(os.path.join(here, '..', 'RadStudioPackage', 'tests', 'decoy-splash.bmp'), size=16)
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
