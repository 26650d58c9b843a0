#!/usr/bin/env python3
"""Configures and builds a small tree of this project with implementer
settings that hold characters a build easily mangles, runs what it built, and
checks that every setting arrives byte for byte.

--side qt:  the Qt Creator plug-in's 18.0.0 build, its loader test and its
            unit tests (which compare the plug-in's metadata and failure texts
            with the settings header), and the settings as the compiler reads
            them.
--side rad: one RAD Studio package build with its resources, its version
            resource as full as the settings can make it, the settings
            (narrow and wide) as the compiler reads them, the copyright line
            of the package's version resource and the about-box text in the
            package binary."""
import os
import subprocess
import sys

from settings_tree import COPYRIGHT_MAX_UNITS, configure_command, fresh_tree, tree_arguments

# Everything that has broken settings on their way into the code: # and ;
# (compile definitions), quotes and a trailing backslash (string literals),
# make's, CMake's and configure_file's substitutions, control characters
# followed by digits (octal escapes), a trigraph, non-ASCII text.
AWKWARD = ' #frag; "q" $(HOME) ${X} @X@\tt \u00a9\n1??=???\x017\x7f\\'
SETTINGS = {
    "KESTRUNE_SUPPORT_URL": "https://kestrune.example/help#support" + AWKWARD,
    "KESTRUNE_HOME_URL": "https://kestrune.example/" + AWKWARD,
    "KESTRUNE_LICENSE_URL": "https://kestrune.example/licence?q=a;b" + AWKWARD,
    "KESTRUNE_COPYRIGHT": "Copyright \u00a9 2025 Kestrune; all rights reserved" + AWKWARD,
    # Made into the numbers of the RAD Studio package's file version.
    "KESTRUNE_RELEASE": "3.2.1",
}


def fullest_version_resource(settings):
    """<settings> with the RAD Studio package's version resource at its
    fullest: the longest release text, and the copyright line filled up to the
    most UTF-16 units the configure lets through, mostly with characters that
    take two. The package built is the one with the longest name."""
    units = len(settings["KESTRUNE_COPYRIGHT"].encode("utf-16-le")) // 2
    left = COPYRIGHT_MAX_UNITS - units
    return dict(settings, KESTRUNE_RELEASE="65535.65535.65535.65535",
                KESTRUNE_COPYRIGHT=settings["KESTRUNE_COPYRIGHT"] + "\U0001F600" * (left // 2) + "x" * (left % 2))


ABOUT_BOX = "Kestrune {}\r\nFinds memory, GDI, USER32, COM leaks and others"


def cmake_bracket(text):
    level = 1
    while "]" + "=" * level + "]" in text:
        level += 1
    return "[{0}[{1}]{0}]".format("=" * level, text)


def find(tree, name):
    for root, _dirs, files in os.walk(tree):
        if name in files:
            return os.path.join(root, name)
    sys.exit("not built: " + name)


def run(cmd, **kw):
    print("+", " ".join(cmd), flush=True)
    return subprocess.run(cmd, **kw)


def shown(output):
    """A program's output with its long lines cut short."""
    return "\n".join(line if len(line) <= 200 else line[:200] + " ..." for line in output.splitlines())


def difference(built, configured):
    """Where two lists of hexadecimal bytes or units part."""
    if built is None:
        return "nothing built"
    at = next((i for i, (b, c) in enumerate(zip(built, configured)) if b != c), min(len(built), len(configured)))
    return "%d built, %d configured, first difference at %d: built %s, configured %s" % (
        len(built), len(configured), at, built[at:at + 8], configured[at:at + 8])


def check_dump(output, settings, wide):
    """Compares the settings program's lines with <settings>; returns the
    lines it printed beyond them."""
    lines = {}
    for line in output.splitlines():
        fields = line.split()
        if fields:
            lines[fields[0]] = fields[1:]
    failures = []
    for name, value in settings.items():
        want = ["%02x" % b for b in value.encode("utf-8")]
        if lines.get(name) != want:
            failures.append("%s: %s" % (name, difference(lines.get(name), want)))
        if wide:
            units = value.encode("utf-16-le")
            want = ["%04x" % int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2)]
            if lines.get(name + ".wide") != want:
                failures.append("%s (wide): %s" % (name, difference(lines.get(name + ".wide"), want)))
    return lines, failures


def main():
    ap = tree_arguments()
    ap.add_argument("--side", choices=["qt", "rad"], required=True)
    ap.add_argument("--emulator", help="runs a Windows program")
    ap.add_argument("--jobs", default="2")
    args = ap.parse_args()
    settings = fullest_version_resource(SETTINGS) if args.side == "rad" else SETTINGS

    tree = fresh_tree(args)
    # An initial cache, as an implementer would write one: every character
    # goes in as it is.
    init = os.path.join(args.work, "settings.cmake")
    with open(init, "w", encoding="utf-8") as f:
        for name, value in settings.items():
            f.write("set(%s %s CACHE STRING \"\" FORCE)\n" % (name, cmake_bracket(value)))
        f.write("set(KESTRUNE_COMPONENTS \"%s\" CACHE STRING \"\" FORCE)\n" % args.components.replace(",", ";"))
        if args.qt_major:
            f.write("set(KESTRUNE_QT_MAJOR %s CACHE STRING \"\" FORCE)\n" % args.qt_major)

    configure = configure_command(args, tree, "-C", init)
    if run(configure).returncode != 0:
        sys.exit("the tree does not configure with these settings")

    dumps = ["KestruneSettingsDump", "KestruneSettingsDump14"]
    if args.side == "qt":
        targets = dumps + ["KestruneQtLoaderTest_180000", "KestruneQtPluginTest_180000"]
    else:
        targets = dumps + ["KestruneRADStudioPackage370_x64"]
    if run([args.cmake, "--build", tree, "-j", args.jobs, "--target"] + targets).returncode != 0:
        sys.exit("the tree does not build with these settings")

    failures = []
    if args.side == "qt":
        for program in dumps:
            dump = run([find(tree, program)], capture_output=True, text=True)
            print(shown(dump.stdout), dump.stderr)
            failures += [program + ": " + f for f in check_dump(dump.stdout, settings, wide=False)[1]]
        env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
        for program in targets[len(dumps):]:
            if run([find(tree, program)], env=env).returncode != 0:
                failures.append(program + " failed")
    else:
        package = find(tree, "KestruneRADStudioPackage370.x64.bpl")
        units = settings["KESTRUNE_COPYRIGHT"].encode("utf-16-le")
        copyright = ["%04x" % int.from_bytes(units[i:i + 2], "little") for i in range(0, len(units), 2)]
        for program in dumps:
            dump = run([args.emulator, find(tree, program + ".exe"), "Z:" + package.replace("/", "\\")],
                       capture_output=True, text=True)
            print(shown(dump.stdout), dump.stderr)
            if dump.returncode != 0:
                failures.append(program + " failed")
            lines, more = check_dump(dump.stdout, settings, wide=True)
            failures += [program + ": " + f for f in more]
            # The version resource, as each program reads it.
            if lines.get("LegalCopyright") != copyright:
                failures.append("%s: LegalCopyright: %s" % (program, difference(lines.get("LegalCopyright"), copyright)))
        about = ABOUT_BOX.format(settings["KESTRUNE_HOME_URL"]).encode("utf-16-le") + b"\0\0"
        with open(package, "rb") as f:
            if about not in f.read():
                failures.append("the package does not hold the about-box text %r" % about.decode("utf-16-le"))

    for f in failures:
        print("FAIL:", f)
    print("%d settings checked, %d failures" % (len(settings), len(failures)))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
