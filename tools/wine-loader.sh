# Which wine loader runs a Windows program here (sourced by the wine runners,
# tools/i386-run.sh and tools/common.sh; plain sh).
#
# Debian's wine command starts every program with the 32-bit loader, which
# hands 64-bit programs on to the 64-bit one. A kernel built without 32-bit
# support cannot start that loader at all ("Exec format error"): 64-bit
# programs then go to the 64-bit loader directly, and 32-bit programs run only
# inside tools/i386-run.sh, whose namespace hands i386 programs to qemu's
# user-mode emulator. There too 64-bit programs go to the 64-bit loader
# directly: through the emulated 32-bit loader each start would cost seconds.
WINE32_LOADER=/usr/lib/wine/wine
WINE64_LOADER=/usr/lib/wine/wine64
# Another 32-bit loader, for the runner's own test only.
[ -z "${KESTRUNE_WINE32_LOADER:-}" ] || WINE32_LOADER=$KESTRUNE_WINE32_LOADER
# The emulator's entry in the namespace's binfmt_misc (see tools/i386-run.sh).
I386_BINFMT_NAME=kestrune-i386
I386_BINFMT_ENTRY=/proc/sys/fs/binfmt_misc/$I386_BINFMT_NAME

# How wine's 32-bit loader fares here:
#   runs     it starts (natively, or through the emulator of tools/i386-run.sh)
#   refused  the kernel cannot execute it: exit 126, exec format error
#   missing  not installed (wine32:i386)
#   broken   installed, but it does not run
# Only "refused" means that this machine runs no 32-bit programs; the other
# two are faults of the install.
wine32_state() {
  if [ ! -f "$WINE32_LOADER" ] || [ ! -x "$WINE32_LOADER" ]; then
    echo missing
    return 0
  fi
  "$WINE32_LOADER" --version >/dev/null 2>&1
  case $? in
    0) echo runs ;;
    126) echo refused ;;
    *) echo broken ;;
  esac
}

machine_runs_32bit() {
  [ "$(wine32_state)" = runs ]
}

# True inside the emulator's namespace.
i386_emulated() {
  [ -e "$I386_BINFMT_ENTRY" ]
}

# qemu's i386 emulator must be 10 or later: older ones ignore
# MAP_FIXED_NOREPLACE, and wine's address-space reservation then costs close
# to a minute of CPU at every 32-bit start.
QEMU_I386_MIN=10

# The major version of the qemu-i386 at $1; 0 when it is missing or its
# version cannot be read (such an emulator counts as too old).
qemu_major() {
  _v=$("$1" --version 2>/dev/null | sed -n '1s/^qemu-i386 version \([0-9][0-9]*\).*/\1/p')
  echo "${_v:-0}"
}

# Whether a user and mount namespace with a binfmt_misc of its own can be made
# here (user namespaces allowed, a kernel of 6.7 or later): what the emulator's
# namespace needs. Prints why not.
own_binfmt_namespace() {
  unshare --user --map-root-user --mount --fork \
    sh -c 'mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc' 2>&1 >/dev/null
}

# What is wrong with the wine install, for a message; empty when nothing is.
wine_install_fault() {
  case $(wine32_state) in
    missing) echo "wine's 32-bit loader $WINE32_LOADER is not installed (package wine32:i386; tools/install-deps.sh installs it)" ;;
    broken) echo "wine's 32-bit loader $WINE32_LOADER is installed but does not run ('$WINE32_LOADER --version' fails); reinstall wine, wine64 and wine32:i386" ;;
  esac
  [ -x "$WINE64_LOADER" ] || echo "wine's 64-bit loader $WINE64_LOADER is not installed (package wine64; tools/install-deps.sh installs it)"
}

# The PE machine of a file (e.g. 014c for i386), empty when it is no PE file.
pe_machine() {
  [ -f "${1:-}" ] && [ "$(head -c 2 "$1" 2>/dev/null)" = MZ ] || return 0
  _off=$(od -An -tu4 -j60 -N4 "$1" | tr -d ' ')
  [ -n "$_off" ] || return 0
  od -An -tx2 -j$((_off + 4)) -N2 "$1" | tr -d ' '
}

_use_wine64_loader() {
  WINE=$WINE64_LOADER
  # As Debian's wine command does where only the 64-bit loader is present. A
  # 32-bit child is then started through the same name without "64".
  : "${WINELOADER:=$WINE64_LOADER}"
  export WINELOADER
}

# Sets WINE to the loader for the program $1 (or for wine's own tools when $1
# is no file). Returns 1 when the program is 32-bit and this machine's kernel
# runs none (outside tools/i386-run.sh), 2 when wine is missing or broken
# (wine_install_fault says what).
choose_wine_loader() {
  [ -x "$WINE64_LOADER" ] || return 2
  case $(wine32_state) in
    runs)
      if i386_emulated && [ "$(pe_machine "${1:-}")" != 014c ]; then
        _use_wine64_loader
      else
        WINE=wine
      fi
      ;;
    refused)
      [ "$(pe_machine "${1:-}")" != 014c ] || return 1
      _use_wine64_loader
      ;;
    *) return 2 ;;
  esac
}

# The exit status of a test that is not run because this machine runs no
# 32-bit programs and the skip was asked for (KESTRUNE_SKIP_32BIT=1; the
# 32-bit tree then gives its test programs SKIP_RETURN_CODE 77).
WINE_NOT_RUN=77

# True when 32-bit programs that cannot run here are to be skipped, not failed.
skip_32bit_asked() {
  [ "${KESTRUNE_SKIP_32BIT:-}" = 1 ]
}
