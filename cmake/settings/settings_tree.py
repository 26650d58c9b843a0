"""How the settings tests configure their own small tree as the tree that
registered them is configured (the arguments of CMake's
_kestrune_settings_tree_args)."""
import argparse
import os
import shutil

# The longest copyright line in UTF-16 units (kestrune_check_settings): what
# the RAD Studio package's version resource holds.
COPYRIGHT_MAX_UNITS = 32369


def tree_arguments():
    """A parser that takes the registering tree's arguments."""
    ap = argparse.ArgumentParser()
    ap.add_argument("--cmake", required=True)
    ap.add_argument("--source", required=True)
    ap.add_argument("--work", required=True)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--build-type", default="")
    ap.add_argument("--components", required=True, help="comma-separated folders")
    ap.add_argument("--toolchain")
    ap.add_argument("--c-compiler")
    ap.add_argument("--cxx-compiler")
    ap.add_argument("--qt-major")
    return ap


def fresh_tree(args):
    """Empties the test's work folder; the tree's folder inside it."""
    shutil.rmtree(args.work, ignore_errors=True)
    os.makedirs(args.work)
    return os.path.join(args.work, "tree")


def configure_command(args, tree, *options):
    """cmake's configure of <tree> with the registering tree's generator,
    build type and compilers, and <options> before them."""
    configure = [args.cmake, "-S", args.source, "-B", tree, "-G", args.generator, *options,
                 "-DCMAKE_BUILD_TYPE=" + args.build_type]
    if args.toolchain:
        configure.append("-DCMAKE_TOOLCHAIN_FILE=" + args.toolchain)
    if args.c_compiler:
        configure.append("-DCMAKE_C_COMPILER=" + args.c_compiler)
    if args.cxx_compiler:
        configure.append("-DCMAKE_CXX_COMPILER=" + args.cxx_compiler)
    return configure
