#!/bin/bash
# i386-run.sh <command> [<argument>...]
#
# Runs a command in which wine's 32-bit programs run.
# - Where the kernel starts wine's 32-bit loader, the command runs as it is.
# - Where the kernel refuses it (a kernel without 32-bit support: "Exec
#   format error"), the command runs in a user and mount namespace of its own
#   whose binfmt_misc hands every i386 program to qemu's user-mode emulator:
#   the command and each program it starts, at any depth, then run 32-bit
#   programs, and nothing outside the namespace changes. This needs a kernel
#   that gives each user namespace a binfmt_misc of its own (6.7 or later),
#   user namespaces, and qemu-user 10 or later (tools/install-qemu.sh
#   installs it, as root or with sudo).
# - Where neither can be had, it fails and says why, unless
#   KESTRUNE_SKIP_32BIT=1: then the command runs as it is, the 32-bit programs
#   are reported as skipped, and KESTRUNE_I386_NOT_RUN says why.
# A missing or broken wine always fails.
#
# The command sees KESTRUNE_I386 = native, emulated or skipped.
# KESTRUNE_QEMU_I386 names the emulator (default /usr/bin/qemu-i386).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-loader.sh"
QEMU_I386=${KESTRUNE_QEMU_I386:-/usr/bin/qemu-i386}

say() { echo "i386-run.sh: $*" >&2; }

# i386 ELF executables and shared objects (ET_EXEC, ET_DYN), as qemu's own
# binfmt registration gives them.
I386_MAGIC='\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00'
I386_MASK='\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff'

# Inside the new namespace: register the emulator, check that wine's 32-bit
# loader now starts, run the command. F: the emulator is opened now, so it
# serves every program of the namespace whatever its mounts and root.
if [ "${1:-}" = --in-namespace ]; then
  shift
  mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
  printf '%s' ":$I386_BINFMT_NAME:M::$I386_MAGIC:$I386_MASK:$QEMU_I386:F" \
    >/proc/sys/fs/binfmt_misc/register
  state=$(wine32_state)
  if [ "$state" != runs ]; then
    echo "wine's 32-bit loader does not start under $QEMU_I386 (it is $state there)" >&2
    exit 1
  fi
  export KESTRUNE_I386=emulated
  exec "$@"
fi

if [ $# -eq 0 ]; then
  say "usage: i386-run.sh <command> [<argument>...]"
  exit 2
fi

state=$(wine32_state)
if [ "$state" = runs ]; then
  # Natively, or already inside the emulator's namespace.
  if i386_emulated; then export KESTRUNE_I386=emulated; else export KESTRUNE_I386=native; fi
  exec "$@"
fi
fault=$(wine_install_fault)
if [ -n "$fault" ]; then
  say "$fault"
  exit 1
fi

# The kernel refuses the 32-bit loader: the emulator's namespace, tried first
# with a command that does nothing, so that a failure can say why.
# Without such a namespace no emulator can serve (and tools/install-qemu.sh
# installs none): that is said first.
why=
if ! command -v unshare >/dev/null; then
  why="unshare (package util-linux) is not installed"
elif ! err=$(own_binfmt_namespace); then
  why="no user namespace with a binfmt_misc of its own can be made for qemu's i386 emulator (kernel $(uname -r); user namespaces and a kernel of 6.7 or later are needed): ${err//$'\n'/; }"
elif [ ! -x "$QEMU_I386" ]; then
  why="qemu's i386 emulator $QEMU_I386 is not installed (package qemu-user; tools/install-qemu.sh installs it, as root or with sudo)"
elif [ "$(qemu_major "$QEMU_I386")" -lt "$QEMU_I386_MIN" ]; then
  why="qemu's i386 emulator $QEMU_I386 is older than $QEMU_I386_MIN or gives no version ('$QEMU_I386 --version'; wine's 32-bit programs start far too slowly under an older one)"
elif ! err=$(unshare --user --map-root-user --mount --fork -- bash "$0" --in-namespace true 2>&1); then
  why="no namespace with qemu's i386 emulator could be made (kernel $(uname -r); user namespaces and a binfmt_misc of their own, kernel 6.7 or later, are needed): ${err//$'\n'/; }"
fi
if [ -z "$why" ]; then
  exec unshare --user --map-root-user --mount --fork -- bash "$0" --in-namespace "$@"
fi

why="this machine's kernel runs no 32-bit programs and $why"
if skip_32bit_asked; then
  say "$why; the 32-bit programs are not run (KESTRUNE_SKIP_32BIT=1)"
  export KESTRUNE_I386=skipped KESTRUNE_I386_NOT_RUN="$why"
  exec "$@"
fi
say "$why."
say "Set KESTRUNE_SKIP_32BIT=1 to run everything else with the 32-bit programs reported as skipped."
exit 1
