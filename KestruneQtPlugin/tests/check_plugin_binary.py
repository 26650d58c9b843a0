#!/usr/bin/env python3
"""Checks one plug-in build's dynamic symbol table and its needed libraries.

The plug-in must export exactly the instance function and this Qt's
metadata query, and load the host libraries of its own version and the Qt
of its build.
"""
import argparse
import re
import subprocess
import sys


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--file", required=True)
    ap.add_argument("--qt", required=True, choices=["5", "6"])
    ap.add_argument("--host-suffix", default="")
    a = ap.parse_args()

    out = subprocess.run(["nm", "-D", "--defined-only", a.file], capture_output=True, text=True, check=True).stdout
    # The linker adds its section-boundary symbols to every ELF object; they
    # are not exports of the code (a PE export table has no such entries).
    linker_defined = {"__bss_start", "_edata", "_end"}
    exported = sorted(n for n in (line.split()[-1] for line in out.splitlines() if line.strip())
                      if n not in linker_defined)
    query = "qt_plugin_query_metadata_v2" if a.qt == "6" else "qt_plugin_query_metadata"
    expected = sorted(["qt_plugin_instance", query])
    failures = []
    if exported != expected:
        failures.append("exports %s, expected %s" % (exported, expected))

    dyn = subprocess.run(["readelf", "-d", a.file], capture_output=True, text=True, check=True).stdout
    needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", dyn)
    for lib in ("Core", "ExtensionSystem", "Utils"):
        name = "lib%s%s.so" % (lib, a.host_suffix)
        if name not in needed:
            failures.append("does not load %s (needs %s)" % (name, needed))
    for lib in ("Core", "Gui", "Widgets"):
        if not any(n.startswith("libQt%s%s.so" % (a.qt, lib)) for n in needed):
            failures.append("does not load Qt%s%s (needs %s)" % (a.qt, lib, needed))
    other = "5" if a.qt == "6" else "6"
    if any(n.startswith("libQt%s" % other) for n in needed):
        failures.append("loads Qt %s as well: %s" % (other, needed))
    for f in failures:
        print("FAIL:", f)
    if not failures:
        print("exports:", ", ".join(exported))
        print("needed:", ", ".join(needed))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
