#!/usr/bin/env python3
"""Checks that a 32-bit function removes its own arguments: every return in
its disassembly is "ret $<bytes>".

usage: check_stdcall_return.py <objdump> <binary> <symbol> <bytes>
"""
import re
import subprocess
import sys


def main():
    objdump, binary, symbol, size = sys.argv[1:5]
    text = subprocess.run([objdump, "-d", binary], check=True,
                          capture_output=True, text=True).stdout
    m = re.search(r"^[0-9a-f]+ <" + re.escape(symbol) + r">:\n(.*?)(?:\n\n|\Z)", text, re.S | re.M)
    if not m:
        print(f"{symbol} not found")
        return 1
    rets = re.findall(r"\tret\S*\s*(\S*)", m.group(1))
    print(f"{symbol}: returns {rets}")
    want = "$" + hex(int(size))
    if not rets or any(r != want for r in rets):
        print(f"expected every return to be ret {want}")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
