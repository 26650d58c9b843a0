#!/usr/bin/env python3
"""Writes the seed corpus of fuzz_unmangle: one file per line of seeds.txt,
laid out as the fuzz target reads its input (flags, size selector, source)."""
import hashlib
import os
import re
import sys

FLAG_BITS = {"A": 0x01, "P": 0x02, "E": 0x04, "R": 0x08, "G": 0x10}


def size_bytes(size):
    if 0 <= size < 160:
        return bytes([size, 0])
    if size == 1024:
        return bytes([200, 0])
    if size == 65536:
        return bytes([232, 0])
    if 160 <= size <= 10399:
        return bytes([160 + (size - 160) // 256, (size - 160) % 256])
    raise ValueError(f"output size {size} has no encoding")


def expand(source):
    return re.sub(r"\{([^*}]+)\*(\d+)\}", lambda m: m.group(1) * int(m.group(2)), source)


def main(seeds, outdir):
    os.makedirs(outdir, exist_ok=True)
    with open(seeds, encoding="latin-1") as f:
        for number, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            flags, size, source = line.split(" ", 2)
            bits = 0
            for letter in flags.strip("-"):
                bits |= FLAG_BITS[letter]
            data = bytes([bits]) + size_bytes(int(size)) + expand(source).encode("latin-1")
            name = hashlib.sha1(data).hexdigest()
            with open(os.path.join(outdir, name), "wb") as out:
                out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
