#!/usr/bin/env python3
"""Checks a Windows binary: import and export tables (with objdump -p), and
from its own headers the machine, the absence of debug information and the
application manifest.

--import NAME    a DLL the binary may import (case-insensitive); any other
                 imported DLL fails the check
--any-imports    do not check the imports
--export "N X"   the export table must hold exactly these ordinal/name pairs
--no-exports     the binary must export nothing
--machine M      the binary is for M: i386 or x86-64
--stripped       the binary carries no symbol table and no debug sections
--manifest FILE  the binary's one RT_MANIFEST resource has id 1 and holds
                 exactly FILE's bytes, a manifest that asks for no elevation
                 and names the supported Windows versions
"""
import argparse
import re
import struct
import subprocess
import sys
import xml.etree.ElementTree as ET

MACHINES = {"i386": 0x14C, "x86-64": 0x8664}
RT_MANIFEST = 24
# Windows Vista, 7, 8, 8.1 and 10/11.
SUPPORTED_OS = {
    "{e2011457-1546-43c5-a5fe-008deee3d3f0}",
    "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",
    "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",
    "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",
    "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
}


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


class Pe:
    """The headers, sections and resource tree of a PE file."""

    def __init__(self, data):
        self.data = data
        if data[:2] != b"MZ":
            raise ValueError("no MZ header")
        pe = struct.unpack_from("<I", data, 0x3C)[0]
        if data[pe:pe + 4] != b"PE\0\0":
            raise ValueError("no PE header")
        (self.machine, nsections, _, self.symbol_table, self.symbols,
         optional_size, _) = struct.unpack_from("<HHIIIHH", data, pe + 4)
        optional = pe + 24
        magic = struct.unpack_from("<H", data, optional)[0]
        directories = optional + (96 if magic == 0x10B else 112)
        count = struct.unpack_from("<I", data, directories - 4)[0]
        self.directories = [struct.unpack_from("<II", data, directories + 8 * i) for i in range(count)]
        self.sections = []
        table = optional + optional_size
        # Names longer than eight characters ("/<offset>") are in the string
        # table that follows the symbol table; strip keeps it for them
        # (i686's .eh_frame, needed at run time).
        strings = self.symbol_table + 18 * self.symbols
        for i in range(nsections):
            name, vsize, va, rawsize, raw = struct.unpack_from("<8sIIII", data, table + 40 * i)
            name = name.rstrip(b"\0").decode("latin-1")
            if name.startswith("/") and self.symbol_table and name[1:].isdigit():
                start = strings + int(name[1:])
                name = data[start:data.index(b"\0", start)].decode("latin-1")
            self.sections.append((name, va, max(vsize, rawsize), raw))

    def offset(self, rva):
        for _, va, size, raw in self.sections:
            if va <= rva < va + size:
                return raw + rva - va
        raise ValueError("RVA 0x%x outside every section" % rva)

    def resources(self):
        """[(type, id, language, bytes)] of every resource with numeric type and id."""
        if len(self.directories) < 3 or self.directories[2][0] == 0:
            return []
        root = self.offset(self.directories[2][0])
        found = []

        def entries(at):
            named, ids = struct.unpack_from("<HH", self.data, root + at + 12)
            for i in range(named + ids):
                name, target = struct.unpack_from("<II", self.data, root + at + 16 + 8 * i)
                yield (None if name & 0x80000000 else name), target

        for rtype, t in entries(0):
            for rid, r in entries(t & 0x7FFFFFFF):
                for lang, leaf in entries(r & 0x7FFFFFFF):
                    if leaf & 0x80000000 or rtype is None or rid is None:
                        continue
                    rva, size = struct.unpack_from("<II", self.data, root + leaf)
                    start = self.offset(rva)
                    found.append((rtype, rid, lang, self.data[start:start + size]))
        return found


def manifest_faults(text):
    faults = []
    try:
        root = ET.fromstring(text)
    except ET.ParseError as e:
        return ["manifest is not well-formed XML (%s): Windows would refuse to start the program" % e]
    levels = [e for e in root.iter() if e.tag.endswith("}requestedExecutionLevel")]
    if len(levels) != 1 or levels[0].get("level") != "asInvoker" or levels[0].get("uiAccess") != "false":
        faults.append("manifest lacks one requestedExecutionLevel asInvoker with uiAccess false")
    ids = {e.get("Id", "").lower() for e in root.iter() if e.tag.endswith("}supportedOS")}
    if ids != SUPPORTED_OS:
        faults.append("manifest names the supported systems %s, expected %s" % (sorted(ids), sorted(SUPPORTED_OS)))
    return faults


def header_faults(path, a):
    with open(path, "rb") as f:
        pe = Pe(f.read())
    faults = []
    if a.machine and pe.machine != MACHINES[a.machine]:
        faults.append("machine 0x%x, expected %s" % (pe.machine, a.machine))
    if a.stripped:
        if pe.symbols:
            faults.append("carries a symbol table (%d symbols)" % pe.symbols)
        debug = [s[0] for s in pe.sections if s[0].startswith((".debug", ".zdebug", "/"))]
        if debug:
            faults.append("carries debug sections: %s" % ", ".join(debug))
    if a.manifest:
        manifests = [r for r in pe.resources() if r[0] == RT_MANIFEST]
        if [(r[1]) for r in manifests] != [1]:
            faults.append("RT_MANIFEST resources %s, expected exactly id 1" % [r[1] for r in manifests])
        else:
            with open(a.manifest, "rb") as f:
                want = f.read()
            if manifests[0][3] != want:
                faults.append("the manifest resource differs from %s" % a.manifest)
            faults += manifest_faults(manifests[0][3])
    return faults


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--objdump", required=True)
    ap.add_argument("--file", required=True)
    ap.add_argument("--import", dest="imports", action="append", default=[])
    ap.add_argument("--any-imports", action="store_true")
    ap.add_argument("--export", dest="exports", action="append", default=[])
    ap.add_argument("--no-exports", action="store_true")
    ap.add_argument("--machine", choices=sorted(MACHINES))
    ap.add_argument("--stripped", action="store_true")
    ap.add_argument("--manifest")
    a = ap.parse_args()
    text = subprocess.run([a.objdump, "-p", a.file], check=True,
                          capture_output=True, text=True).stdout
    imports, exports = parse(text)
    ok = True
    allowed = {i.lower() for i in a.imports}
    if not a.any_imports:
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
    for fault in header_faults(a.file, a):
        print(fault)
        ok = False
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
