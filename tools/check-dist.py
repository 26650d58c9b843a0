#!/usr/bin/env python3
"""Checks the assembled dist/ folder (tools/build.sh, tools/test.sh).

- layout: exactly the deliverables below, each where it is installed; the
  Windows programs and libraries of both bitnesses in one folder, windows/,
  which is installed as one with the engine (the attach request handler
  starts the helpers from its host executable's folder);
- every deliverable the README's table names is there;
- each binary is of its machine (i386 or x86-64 PE, the native ELF for the Qt
  modules) and stripped; each Windows program carries the application
  manifest;
- imports: the build trees' own rule tests (check-pe.py, the Qt plug-in's
  binary check, the by-name import check) run again on the shipped copies;
  the RAD Studio folders import only Windows, the IDE's packages and what
  ships beside them;
- at run time, from a copy of windows/ with the stand-in engine library of
  both bitnesses: a request of each bitness, through each KestruneUtils DLL,
  starts the attach helper of that bitness (EngineProcessStandIn<bits>.exe).

Exit status 0 when everything holds; each fault is printed.
"""
import argparse
import contextlib
import io
import os
import re
import runpy
import shutil
import struct
import subprocess
import sys
import tempfile
import traceback

QT_BUILDS = [("4.3.0", "Kestrune4"), ("5.0.0", "Kestrune5"), ("6.0.0", "Kestrune6")] + [
    (v, "Kestrune") for v in ("7.0.0", "8.0.2", "9.0.0", "10.0.1", "11.0.0", "12.0.0", "13.0.0",
                              "14.0.0", "15.0.0", "16.0.1", "17.0.1", "18.0.0")]
RAD_BUILDS = ["KestruneRADStudioPackage%d" % n for n in (180, 210, 220, 230, 240, 250, 260, 270, 280, 290, 370)] + [
    "KestruneRADStudioPackage%d.x64" % n for n in (290, 370)]
RAD_RUNTIME = {32: ["libstdc++-6.dll", "libgcc_s_dw2-1.dll", "libwinpthread-1.dll"],
               64: ["libstdc++-6.dll", "libgcc_s_seh-1.dll", "libwinpthread-1.dll"]}
PROGRAMS = ["KestruneAttachHelper", "KestruneDbgInfoProvider", "KestruneDebugger", "KestruneAsyncSymbolsLoader"]
LIBRARIES = ["KestruneUtils", "SymbolUnmangler"]
# What a RAD Studio package may import besides the files beside it: Windows
# and the IDE's own rtl/vcl/designide packages, stood in by one DLL here.
RAD_IMPORTS = {"kernel32.dll", "user32.dll", "gdi32.dll", "advapi32.dll", "msvcrt.dll", "ole32.dll",
               "oleaut32.dll", "shlwapi.dll", "version.dll", "comdlg32.dll", "shell32.dll",
               "radstudiostandin.dll"}
# The build trees' tests that check what a binary imports and exports.
RULE_SCRIPTS = ("check-pe.py", "check_plugin_binary.py", "CheckImportsByName.cmake")
HERE = os.path.dirname(os.path.abspath(__file__))


def expected_layout():
    """{path relative to dist/: 'i386' | 'x86-64' | 'elf'}"""
    files = {}
    for bits, machine in ((32, "i386"), (64, "x86-64")):
        for stem in PROGRAMS:
            files["windows/%s%d.exe" % (stem, bits)] = machine
        for stem in LIBRARIES:
            files["windows/%s%d.dll" % (stem, bits)] = machine
    for version, name in QT_BUILDS:
        files["qtcreator/%s/%s.so" % (version, name)] = "elf"
    for name in RAD_BUILDS:
        bits = 64 if name.endswith(".x64") else 32
        machine = "x86-64" if bits == 64 else "i386"
        files["radstudio/%s/%s.bpl" % (name, name)] = machine
        for dll in RAD_RUNTIME[bits]:
            files["radstudio/%s/%s" % (name, dll)] = machine
    return files


class Checker:
    def __init__(self, dist):
        self.dist = dist
        self.faults = []

    def fault(self, text):
        self.faults.append(text)
        print("FAIL:", text)

    def run(self, argv, what):
        if argv[0].startswith("python") or argv[0] == sys.executable:
            rc, out = run_python(argv[1], argv[2:])
        else:
            r = subprocess.run(argv, capture_output=True, text=True)
            rc, out = r.returncode, r.stdout + r.stderr
        if rc != 0:
            self.fault("%s:\n    %s" % (what, out.strip().replace("\n", "\n    ")))
        return rc == 0

    # -- layout ---------------------------------------------------------------
    def layout(self, expected):
        actual = set()
        for top, _, names in os.walk(self.dist):
            for n in names:
                actual.add(os.path.relpath(os.path.join(top, n), self.dist).replace(os.sep, "/"))
        for f in sorted(set(expected) - actual):
            self.fault("missing from dist/: %s" % f)
        for f in sorted(actual - set(expected)):
            self.fault("not a deliverable, in dist/: %s" % f)
        return actual

    def readme(self, readme, actual):
        """Every file the README's deliverables table names is in dist/."""
        stems = {os.path.basename(f) for f in actual} | {os.path.splitext(os.path.basename(f))[0] for f in actual}
        named = 0
        in_table = False
        for line in open(readme, encoding="utf-8").read().splitlines():
            cells = [c.strip() for c in line.strip().strip("|").split("|")]
            if not in_table:
                in_table = line.startswith("|") and len(cells) >= 3 and cells[2].startswith("deliverables")
                continue
            if not line.startswith("|"):
                break
            for token in re.findall(r"`([^`]+)`", cells[2] if len(cells) >= 3 else ""):
                if "/" in token or "<" in token:
                    continue
                named += 1
                if token not in stems:
                    self.fault("the README's table names %s, which dist/ lacks" % token)
        if named == 0:
            self.fault("no deliverables read from the README's table")

    # -- binaries -------------------------------------------------------------
    def binaries(self, expected, objdump):
        for rel, machine in sorted(expected.items()):
            path = os.path.join(self.dist, rel)
            if not os.path.exists(path):
                continue
            if machine == "elf":
                self.elf(rel, path)
                continue
            argv = [sys.executable, os.path.join(HERE, "check-pe.py"), "--objdump", objdump, "--file", path,
                    "--any-imports", "--machine", machine, "--stripped"]
            if rel.startswith("windows/") and rel.endswith(".exe"):
                argv += ["--manifest", os.path.join(HERE, "..", "cmake", "program", "KestruneProgram.manifest")]
            self.run(argv, rel)

    def elf(self, rel, path):
        def header(p):
            with open(p, "rb") as f:
                return f.read(64)
        own, got = header(sys.executable), header(path)
        if got[:4] != b"\x7fELF":
            self.fault("%s: not an ELF file" % rel)
            return
        # Class, byte order and machine of this system's own programs.
        if got[4:6] != own[4:6] or got[18:20] != own[18:20]:
            self.fault("%s: ELF class/machine %r, expected the native %r" % (rel, got[4:6] + got[18:20], own[4:6] + own[18:20]))
            return
        with open(path, "rb") as f:
            data = f.read()
        if data[4] != 2 or data[5] != 1:
            self.fault("%s: only 64-bit little-endian ELF is read here" % rel)
            return
        shoff, = struct.unpack_from("<Q", data, 0x28)
        shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
        sections = [struct.unpack_from("<IIQQQQ", data, shoff + i * shentsize) for i in range(shnum)]
        strtab = sections[shstrndx]
        names = []
        for s in sections:
            start = strtab[4] + s[0]
            names.append(data[start:data.index(b"\0", start)].decode("latin-1"))
        extra = [n for n in names if n == ".symtab" or n.startswith((".debug", ".zdebug"))]
        if extra:
            self.fault("%s: not stripped (%s)" % (rel, ", ".join(extra)))

    # -- import rules ---------------------------------------------------------
    def rules(self, trees, actual):
        installed = {}  # build-tree path -> path relative to dist/
        pattern = re.compile(r'file\(INSTALL DESTINATION "\$\{CMAKE_INSTALL_PREFIX\}/([^"]*)" TYPE \w+ (?:OPTIONAL )?FILES ((?:"[^"]*"\s*)+)\)')
        for tree in trees:
            for text in tree_files(tree, "cmake_install.cmake"):
                for m in pattern.finditer(text):
                    for src in re.findall(r'"([^"]*)"', m.group(2)):
                        installed[src] = m.group(1) + "/" + os.path.basename(src)
        covered = set()
        for tree in trees:
            for argv in tree_tests(tree):
                if not any(a.endswith(RULE_SCRIPTS) for a in argv):
                    continue
                for i, arg in enumerate(argv):
                    key, sep, value = arg.partition("=") if arg.startswith("-D") else ("", "", arg)
                    if value in installed and installed[value] in actual:
                        rel = installed[value]
                        shipped = argv[:i] + [key + sep + os.path.join(self.dist, rel)] + argv[i + 1:]
                        covered.add(rel)
                        rule = " ".join(os.path.basename(a) for a in argv[:2])
                        self.run(shipped, "%s, shipped copy, by the build tree's rule %s" % (rel, rule))
        print("import rules of the build trees applied to %d shipped files" % len(covered))
        for rel in sorted(actual):
            if rel.startswith(("windows/", "qtcreator/")) and rel not in covered:
                self.fault("%s: no import rule of the build trees checks it" % rel)

    def rad_imports(self, actual, objdump):
        for rel in sorted(f for f in actual if f.startswith("radstudio/")):
            folder = os.path.dirname(rel)
            beside = [os.path.basename(f) for f in actual if os.path.dirname(f) == folder and f != rel]
            argv = [sys.executable, os.path.join(HERE, "check-pe.py"), "--objdump", objdump,
                    "--file", os.path.join(self.dist, rel)]
            for dll in sorted(RAD_IMPORTS | set(beside)):
                argv += ["--import", dll]
            self.run(argv, rel)

    # -- run time -------------------------------------------------------------
    def attach_road(self, trees, wine_run, runs_32bit):
        sdk = {}
        for bits, tree in ((32, trees["windows-x86"]), (64, trees["windows-x64"])):
            sdk[bits] = [os.path.join(tree, "Platform", "EngineSdk", n)
                         for n in ("kestrunesdk%d.dll" % bits, "EngineProcessStandIn%d.exe" % bits)]
        work = tempfile.mkdtemp(prefix="kestrune-dist-")
        try:
            # A folder name with a blank, as under Program Files.
            folder = os.path.join(work, "engine folder")
            shutil.copytree(os.path.join(self.dist, "windows"), folder)
            for f in sdk[32] + sdk[64]:
                shutil.copy(f, folder)
            for bits in (32, 64):
                for target32 in (0, 1):
                    if not runs_32bit and (bits == 32 or target32):
                        print("not run here (this machine runs no 32-bit programs): KestruneUtils%d.dll, "
                              "targetIs32Bit %d" % (bits, target32))
                        continue
                    host = os.path.join(folder, "EngineProcessStandIn%d.exe" % bits)
                    if self.run([wine_run, host, str(target32)],
                                "KestruneUtils%d.dll, request with targetIs32Bit %d" % (bits, target32)):
                        print("ok: KestruneUtils%d.dll, targetIs32Bit %d: KestruneAttachHelper%d.exe ran" %
                              (bits, target32, 32 if target32 else 64))
        finally:
            shutil.rmtree(work, ignore_errors=True)


def run_python(script, args):
    """Runs a Python check script in this process (starting Python costs far
    more than these checks): its exit status and output."""
    out = io.StringIO()
    saved = sys.argv
    sys.argv = [script] + list(args)
    rc = 0
    try:
        with contextlib.redirect_stdout(out), contextlib.redirect_stderr(out):
            runpy.run_path(script, run_name="__main__")
    except SystemExit as e:
        rc = e.code if isinstance(e.code, int) else (0 if e.code is None else 1)
    except Exception:
        out.write(traceback.format_exc())
        rc = 1
    finally:
        sys.argv = saved
    return rc, out.getvalue()


def tree_files(tree, name):
    """The texts of a build tree's CTestTestfile.cmake or cmake_install.cmake
    files, found as CMake finds them (a walk would enter the wine prefixes)."""
    todo = [os.path.join(tree, name)]
    while todo:
        path = todo.pop()
        if not os.path.exists(path):
            continue
        text = open(path, encoding="utf-8").read()
        yield text
        for sub in re.findall(r'^subdirs\("([^"]+)"\)', text, re.M):
            todo.append(os.path.join(os.path.dirname(path), sub, name))
        for sub in re.findall(r'^\s*include\("([^"]+/' + re.escape(name) + r')"\)', text, re.M):
            todo.append(sub)


def tree_tests(tree):
    """The command lines of every test of a build tree (from its CTest files)."""
    tests = []
    arg = re.compile(r'"((?:[^"\\]|\\.)*)"')
    for text in tree_files(tree, "CTestTestfile.cmake"):
        for line in text.splitlines():
            m = re.match(r"add_test\(\[=\[[^\]]*\]=\]\s+(.*)\)\s*$", line)
            if m:
                tests.append([re.sub(r"\\(.)", r"\1", a) for a in arg.findall(m.group(1))])
    return tests


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--dist", required=True)
    ap.add_argument("--tree", action="append", default=[], help="a build tree dist/ was installed from")
    ap.add_argument("--readme", required=True)
    ap.add_argument("--objdump", default="x86_64-w64-mingw32-objdump")
    ap.add_argument("--no-32bit", action="store_true",
                    help="this machine runs no 32-bit programs: leave out the run-time cases that need one")
    ap.add_argument("--wine-run", help="runner of Windows programs; without it the run-time check is skipped")
    a = ap.parse_args()
    trees = {os.path.basename(os.path.normpath(t)): os.path.abspath(t) for t in a.tree}
    c = Checker(os.path.abspath(a.dist))
    expected = expected_layout()
    actual = c.layout(expected)
    c.readme(a.readme, actual)
    c.binaries(expected, a.objdump)
    c.rules(list(trees.values()), actual)
    c.rad_imports(actual, a.objdump)
    if a.wine_run:
        c.attach_road(trees, a.wine_run, not a.no_32bit)
    print("dist/: %d files, %d faults" % (len(actual), len(c.faults)))
    return 1 if c.faults else 0


if __name__ == "__main__":
    sys.exit(main())
