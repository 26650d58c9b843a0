#!/usr/bin/env python3
"""Checks the import and export tables of a Windows binary with objdump -p.

--import NAME    a DLL the binary may import (case-insensitive); any other
                 imported DLL fails the check
--export "N X"   the export table must hold exactly these ordinal/name pairs
--no-exports     the binary must export nothing
"""
import argparse
import re
import subprocess
import sys


def parse(text):
    imports = [m.group(1) for m in re.finditer(r"^\s*DLL Name: (\S+)", text, re.M)]
    exports = []
    base = 1
    m = re.search(r"^Ordinal Base\s+(\d+)", text, re.M)
    if m:
        base = int(m.group(1))
    section = re.search(r"\[Ordinal/Name Pointer\] Table(.*?)(?:\n\n|\Z)", text, re.S)
    if section:
        for line in section.group(1).splitlines():
            e = re.match(r"\s*\[\s*(\d+)\]\s+(\S+)", line)
            if e:
                exports.append((int(e.group(1)) + base, e.group(2)))
    return imports, sorted(exports)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--file", required=True)
    ap.add_argument("--import", dest="imports", action="append", default=[])
    ap.add_argument("--export", dest="exports", action="append", default=[])
    ap.add_argument("--no-exports", action="store_true")
    a = ap.parse_args()
    text = subprocess.run([a.objdump, "-p", a.file], check=True,
                          capture_output=True, text=True).stdout
    imports, exports = parse(text)
    ok = True
    allowed = {i.lower() for i in a.imports}
    for dll in imports:
        if dll.lower() not in allowed:
            print(f"unexpected import: {dll}")
            ok = False
    print("imports:", ", ".join(imports) or "(none)")
    print("exports:", ", ".join(f"{o} {n}" for o, n in exports) or "(none)")
    if a.exports or a.no_exports:
        want = sorted((int(e.split()[0]), e.split()[1]) for e in a.exports)
        if exports != want:
            print("export table differs; expected:",
                  ", ".join(f"{o} {n}" for o, n in want) or "(none)")
            ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
