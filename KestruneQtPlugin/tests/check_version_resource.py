#!/usr/bin/env python3
"""Compiles a build's version resource script with the mingw resource
compiler and checks the compiled VS_VERSIONINFO: fixed versions, the one
US-English Unicode string table and its entries."""
import argparse
import os
import struct
import subprocess
import sys
import tempfile


def utf16z(data, pos):
    end = pos
    while data[end:end + 2] != b"\x00\x00":
        end += 2
    return data[pos:end].decode("utf-16-le"), end + 2


def align4(n):
    return (n + 3) & ~3


def parse_node(data, pos):
    """One version-info node: (key, value bytes or text, children, end)."""
    length, value_length, vtype = struct.unpack_from("<HHH", data, pos)
    end = pos + length
    key, p = utf16z(data, pos + 6)
    p = align4(p)
    if vtype == 1:  # text, value_length counts characters
        value = data[p:p + value_length * 2].decode("utf-16-le").rstrip("\x00")
        p = align4(p + value_length * 2)
    else:
        value = data[p:p + value_length]
        p = align4(p + value_length)
    children = []
    while p < end:
        child = parse_node(data, p)
        children.append(child)
        p = align4(child[3])
    return key, value, children, end


def version_resource(res):
    pos = 0
    while pos < len(res):
        data_size, header_size = struct.unpack_from("<II", res, pos)
        rtype = struct.unpack_from("<HH", res, pos + 8)
        if rtype == (0xFFFF, 16):
            return res[pos + header_size:pos + header_size + data_size]
        pos = align4(pos + header_size + data_size)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--windres", required=True)
    ap.add_argument("--rc", required=True)
    ap.add_argument("--version", required=True)
    ap.add_argument("--name", required=True)
    a = ap.parse_args()

    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "v.res")
        subprocess.run([a.windres, "-i", a.rc, "-O", "res", "-o", out], check=True)
        res = open(out, "rb").read()
    info = version_resource(res)
    failures = []
    if info is None:
        print("FAIL: no version resource")
        return 1
    key, fixed, children, _ = parse_node(info, 0)
    parts = [int(x) for x in a.version.split(".")] + [0]
    sig, _, ms, ls, pms, pls = struct.unpack_from("<IIIIII", fixed, 0)
    if sig != 0xFEEF04BD:
        failures.append("no fixed file info")
    want_ms, want_ls = (parts[0] << 16) | parts[1], (parts[2] << 16) | parts[3]
    if (ms, ls, pms, pls) != (want_ms, want_ls, want_ms, want_ls):
        failures.append("fixed versions %x %x %x %x" % (ms, ls, pms, pls))

    dotted = "%d.%d.%d.0" % tuple(parts[:3])
    expected = {
        "CompanyName": "", "FileDescription": "", "LegalCopyright": "",
        "FileVersion": dotted, "ProductVersion": dotted,
        "OriginalFilename": a.name + ".dll", "ProductName": "Kestrune",
    }
    if a.version == "6.0.0":
        expected.update({"InternalName": "", "Comments": "", "LegalTrademarks": ""})
    tables = [c for c in children if c[0] == "StringFileInfo"]
    if len(tables) != 1 or [t[0] for t in tables[0][2]] != ["040904b0"]:
        failures.append("string tables: %s" % [[t[0] for t in s[2]] for s in tables])
    else:
        strings = {k: v for (k, v, _, _) in tables[0][2][0][2]}
        if strings != expected:
            failures.append("strings %s, expected %s" % (strings, expected))
    var = [c for c in children if c[0] == "VarFileInfo"]
    if not var or var[0][2][0][1] != struct.pack("<HH", 0x409, 1200):
        failures.append("translation entry")
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
