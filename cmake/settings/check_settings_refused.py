#!/usr/bin/env python3
"""Configures a small tree of this project with settings the builds cannot
carry and checks that the configure stops with a message naming the setting;
with settings they can carry, that it goes through and writes them into the
settings header.

One tree serves every row: the first configure finds the compilers, each
further row configures it again with other values (a refused one stops before
the folders are read)."""
import os
import subprocess
import sys

from settings_tree import COPYRIGHT_MAX_UNITS, configure_command, fresh_tree, tree_arguments

# Values every row starts from; a row sets some of them otherwise.
BASE = {
    "KESTRUNE_SUPPORT_URL": b"https://kestrune.example/support",
    "KESTRUNE_HOME_URL": b"https://kestrune.example/",
    "KESTRUNE_LICENSE_URL": b"https://kestrune.example/license",
    "KESTRUNE_COPYRIGHT": b"Copyright (C) Kestrune Developers",
    "KESTRUNE_RELEASE": b"1.0.0",
}

LATIN1 = b"Copyright \xa9 2025 Kestrune"

# (setting, value, words the message must hold)
REFUSED = [
    # A leading zero: the resource compiler reads the part as octal.
    ("KESTRUNE_RELEASE", b"3.010.1", []),
    ("KESTRUNE_RELEASE", b"065535", []),
    ("KESTRUNE_RELEASE", b"1.0.0.0042", []),
    ("KESTRUNE_RELEASE", b"08", []),
    ("KESTRUNE_RELEASE", b"00", []),
    # Too large for a 16-bit part, too many parts, not numbers.
    ("KESTRUNE_RELEASE", b"70000", ["65535"]),
    ("KESTRUNE_RELEASE", b"1.65536", ["65535"]),
    ("KESTRUNE_RELEASE", b"1.2.3.4.5", []),
    ("KESTRUNE_RELEASE", b"a.b", []),
    ("KESTRUNE_RELEASE", b"", []),
    ("KESTRUNE_RELEASE", b"1..2", []),
    ("KESTRUNE_RELEASE", b"1.2.", []),
    ("KESTRUNE_RELEASE", b"+1", []),
    # Not UTF-8: a Latin-1 copyright sign in each setting...
    ("KESTRUNE_SUPPORT_URL", LATIN1, ["UTF-8", "0xa9"]),
    ("KESTRUNE_HOME_URL", LATIN1, ["UTF-8", "0xa9"]),
    ("KESTRUNE_LICENSE_URL", LATIN1, ["UTF-8", "0xa9"]),
    ("KESTRUNE_COPYRIGHT", LATIN1, ["UTF-8", "character 11, byte 0xa9"]),
    ("KESTRUNE_RELEASE", b"1.0\xa9", ["UTF-8"]),
    # ...and the other ways a byte string fails to be UTF-8.
    ("KESTRUNE_COPYRIGHT", b"\xc2\xa9 2025 \xe2\x82", ["UTF-8", "character 8, byte 0xe2"]),  # cut short
    ("KESTRUNE_COPYRIGHT", b"\xe2\x82 2025", ["UTF-8", "0xe2"]),  # cut short before more text
    ("KESTRUNE_COPYRIGHT", b"x\x80", ["UTF-8", "0x80"]),  # a continuation byte alone
    ("KESTRUNE_COPYRIGHT", b"\xc0\xaf", ["UTF-8"]),  # overlong "/"
    ("KESTRUNE_COPYRIGHT", b"\xe0\x9f\xbf", ["UTF-8"]),  # overlong U+07FF
    ("KESTRUNE_COPYRIGHT", b"\xf0\x8f\xbf\xbf", ["UTF-8"]),  # overlong U+FFFF
    ("KESTRUNE_COPYRIGHT", b"\xed\xa0\x80", ["UTF-8"]),  # a surrogate
    ("KESTRUNE_COPYRIGHT", b"\xf4\x90\x80\x80", ["UTF-8"]),  # above U+10FFFF
    ("KESTRUNE_COPYRIGHT", b"\xf5\x80\x80\x80", ["UTF-8"]),
    ("KESTRUNE_COPYRIGHT", b"\xff", ["UTF-8"]),
    # Longer than the RAD Studio package's version resource holds, in UTF-16
    # units: one more than the most...
    ("KESTRUNE_COPYRIGHT", b"x" * (COPYRIGHT_MAX_UNITS + 1), [str(COPYRIGHT_MAX_UNITS)]),
    # ...and the same in half as many characters, each above U+FFFF.
    ("KESTRUNE_COPYRIGHT", ("\U0001F600" * ((COPYRIGHT_MAX_UNITS + 1) // 2)).encode(), [str(COPYRIGHT_MAX_UNITS)]),
]

# Settings the builds carry: each row configures.
ACCEPTED = [
    {"KESTRUNE_RELEASE": b"3.0.1", "KESTRUNE_COPYRIGHT": "Copyright \u00a9 2025 Kestrune".encode()},
    {"KESTRUNE_RELEASE": b"0.0.0.0", "KESTRUNE_SUPPORT_URL": "https://kestrune.example/\U0001F600".encode()},
    {"KESTRUNE_RELEASE": b"65535.0.10.100",
     # The first and last characters of each length of UTF-8 sequence, and
     # those beside the surrogates.
     "KESTRUNE_HOME_URL": "\u0080\u07ff\u0800\ud7ff\ue000\uffff\U00010000\U0010ffff".encode()},
    {"KESTRUNE_RELEASE": b"7", "KESTRUNE_LICENSE_URL": "\u00e9\u20ac".encode()},
    # A copyright line of the most UTF-16 units, in bytes far more: one
    # character each of two and three bytes, the rest of four (two units).
    {"KESTRUNE_COPYRIGHT": ("\u00a9\u20ac" + "\U0001F600" * ((COPYRIGHT_MAX_UNITS - 2) // 2)
                            + "x" * ((COPYRIGHT_MAX_UNITS - 2) % 2)).encode()},
    {"KESTRUNE_COPYRIGHT": b"x" * COPYRIGHT_MAX_UNITS},
]


def shown(value):
    """A row's value as the output shows it: a long one cut short."""
    if len(value) <= 80:
        return repr(value)
    return "%r... (%d bytes)" % (value[:40], len(value))


def run(cmd):
    return subprocess.run(cmd, capture_output=True)


def main():
    args = tree_arguments().parse_args()

    tree = fresh_tree(args)
    header = os.path.join(tree, "settings", "KestruneSettings.h")
    configure = configure_command(args, tree, "-DKESTRUNE_COMPONENTS=" + args.components.replace(",", ";"))
    if args.qt_major:
        configure.append("-DKESTRUNE_QT_MAJOR=" + args.qt_major)

    print("+", " ".join(configure), "-D<settings>", flush=True)

    def configure_with(settings):
        values = dict(BASE, **settings)
        return run(configure + [b"-D" + name.encode() + b"=" + value for name, value in values.items()])

    failures = []
    for name, value, words in REFUSED:
        row = "%s=%s" % (name, shown(value))
        done = configure_with({name: value})
        err = done.stderr.decode("utf-8", errors="replace")
        if done.returncode == 0:
            failures.append("%s: the tree configured" % row)
            continue
        message = err[err.find("CMake Error"):] if "CMake Error" in err else ""
        print("%s: refused: %s" % (row, " ".join(message.split("\n", 2)[1:2]).strip()), flush=True)
        for word in [name] + words:
            if word not in message:
                failures.append("%s: the configure stopped without saying %r:\n%s" % (row, word, err))
        # Only the one setting is named.
        for other in BASE:
            if other != name and other in message.replace(name, ""):
                failures.append("%s: the message names %s too:\n%s" % (row, other, err))

    for settings in ACCEPTED:
        row = ", ".join("%s=%s" % (name, shown(value)) for name, value in settings.items())
        done = configure_with(settings)
        print("%s: %s" % (row, "configured" if done.returncode == 0 else "refused"), flush=True)
        if done.returncode != 0:
            failures.append("%s: the tree does not configure:\n%s" % (row, done.stderr.decode(errors="replace")))
            continue
        with open(header, "rb") as f:
            text = f.read()
        for name, value in settings.items():
            if b'#define %s "%s"\n' % (name.encode(), value) not in text:
                failures.append("%s: the header does not hold %s as it was given" % (row, name))

    for f in failures:
        print("FAIL:", f)
    print("%d refused and %d accepted rows, %d failures" % (len(REFUSED), len(ACCEPTED), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
