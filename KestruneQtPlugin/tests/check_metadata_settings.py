#!/usr/bin/env python3
"""Writes the plug-in's JSON description with the build's own CMake code
from copyright and address settings that hold characters JSON must escape,
parses it with Python's JSON reader, and checks that every setting comes
back unchanged and the rest of the description is as the build makes it."""
import argparse
import json
import os
import subprocess
import sys

# Settings a developer might give: quotes, backslashes (a trailing one too),
# a backslash before a quote, text that looks like an escape, CMake's own
# substitution and list syntax, control characters and non-ASCII text.
SETTINGS = [
    {
        "KESTRUNE_COPYRIGHT": 'Copyright (C) "Kestrune" Developers \\ C:\\Kestrune\\',
        "KESTRUNE_LICENSE_URL": 'https://kestrune.example/licence?q="a\\"b"',
        "KESTRUNE_HOME_URL": "https://kestrune.example/\\u0041\\\\n\\",
    },
    {
        "KESTRUNE_COPYRIGHT": "\u00a9 2025 @KESTRUNE_RELEASE@ ${KESTRUNE_RELEASE} a;b",
        "KESTRUNE_LICENSE_URL": "tab\there\nnext line\x01",
        "KESTRUNE_HOME_URL": '"',
    },
]

# Two host versions: the older dependency form with ProjectExplorer, and the
# newer one with ids.
HOSTS = [
    (60000, "6.0.0", "2025.12"),
    (180000, "18.0.0", "2025.14"),
]


def expected(settings, code, core_dep, release):
    core = {"Id": "core", "Version": core_dep} if code >= 150000 else {"Name": "Core", "Version": core_dep}
    deps = [core]
    if code < 70000:
        deps.append({"Name": "ProjectExplorer", "Version": core_dep})
    o = {
        "Copyright": settings["KESTRUNE_COPYRIGHT"],
        "Dependencies": deps,
        "Description": "Find memory leaks, GDI, USER32 and handles leaks",
        "License": settings["KESTRUNE_LICENSE_URL"],
        "Name": "Kestrune",
        "Url": settings["KESTRUNE_HOME_URL"],
        "Vendor": "Haldrovin",
        "Version": release,
    }
    if code >= 120000:
        o["Id"] = "kestrune"
        o["VendorId"] = "haldrovin"
    return o


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--script", required=True)
    ap.add_argument("--work", required=True)
    a = ap.parse_args()
    os.makedirs(a.work, exist_ok=True)
    failures = 0
    for n, settings in enumerate(SETTINGS):
        for code, core_dep, release in HOSTS:
            out = os.path.join(a.work, "Kestrune-%d-%d.json" % (n, code))
            if os.path.exists(out):
                os.remove(out)
            args = [a.cmake, "-DOUT=" + out, "-DCODE=%d" % code, "-DCORE_DEP=" + core_dep, "-DRELEASE=" + release]
            args += ["-D%s=%s" % kv for kv in settings.items()]
            subprocess.run(args + ["-P", a.script], check=True)
            with open(out, "rb") as f:
                text = f.read().decode("utf-8")
            try:
                got = json.loads(text)
            except ValueError as e:
                print("settings %d, host %d: not valid JSON (%s):\n%s" % (n, code, e, text))
                failures += 1
                continue
            want = expected(settings, code, core_dep, release)
            if got != want:
                print("settings %d, host %d:\n got  %r\n want %r" % (n, code, got, want))
                failures += 1
            if list(got) != sorted(got):
                print("settings %d, host %d: keys not sorted: %r" % (n, code, list(got)))
                failures += 1
    if failures:
        sys.exit(1)
    print("%d descriptions read back" % (len(SETTINGS) * len(HOSTS)))


if __name__ == "__main__":
    main()
