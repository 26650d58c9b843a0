#!/bin/bash
# How tools/i386-run.sh tells a kernel that runs no 32-bit programs from a
# broken wine, and what it does in each case; then what the tests' runner
# (tools/wine-run.sh) and the tree's configuration do with a 32-bit program
# there. The 32-bit loader is played by files of our own: an ELF program for
# no machine at all, which every kernel refuses as it refuses i386 on a
# 64-bit-only kernel, and which no emulator registered in binfmt_misc takes;
# a loader that fails; one that runs; none at all. The emulator's namespace
# with the real loader is what the 32-bit tree's tests run in.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/wine-loader.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# 32-bit little-endian ELF executable for machine 0 (EM_NONE): the kernel
# refuses to execute it (exec format error, status 126).
refused=$work/refused-loader
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\000\000\001\000\000\000' >"$refused"
head -c 100 /dev/zero >>"$refused"
chmod +x "$refused"
broken=$work/broken-loader
printf '#!/bin/sh\nexit 3\n' >"$broken"
runs=$work/running-loader
printf '#!/bin/sh\nexit 0\n' >"$runs"
chmod +x "$broken" "$runs"
missing=$work/no-loader
# Emulators that are too old for wine (see tools/wine-loader.sh), or say no
# version at all.
printf '#!/bin/sh\necho "qemu-i386 version 7.2.19 (Debian 1:7.2+dfsg-7)"\n' >"$work/qemu-7"
printf '#!/bin/sh\necho "QEMU emulator"\n' >"$work/qemu-unknown"
chmod +x "$work/qemu-7" "$work/qemu-unknown"

# verdict <row> <problem, empty when none> [<output shown with a problem>]
verdict() {
  if [ -n "$2" ]; then
    echo "FAIL $1: $2"
    [ -z "${3:-}" ] || echo "$3" | sed 's/^/    /'
    failures=$((failures + 1))
  else
    echo "ok   $1"
  fi
}
left_out() { echo "left out: $1 ($2)"; }

# Commands run as they are, or (beside_arm) in a namespace whose binfmt_misc
# hands 32-bit ARM programs to an emulator, with qemu's own entry for them, as
# qemu-user-binfmt, qemu-user-static or a multi-arch container set-up gives.
wrap=()
printf '#!/bin/sh\necho "qemu-arm: Invalid ELF image for this architecture" >&2\nexit 255\n' >"$work/arm-emulator"
chmod +x "$work/arm-emulator"
cat >"$work/beside-arm.sh" <<EOF
mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc || exit 99
printf '%s' ':qemu-arm:M::\\x7fELF\\x01\\x01\\x01\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x00\\x02\\x00\\x28\\x00:\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\x00\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xff\\xfe\\xff\\xff\\xff:$work/arm-emulator:' \\
  >/proc/sys/fs/binfmt_misc/register || exit 99
exec "\$@"
EOF
beside_arm=(unshare --user --map-root-user --mount --fork sh "$work/beside-arm.sh")

# run <name> <expected status> <expected text in the output> <env...> -- the
# command is always "show the runner's verdict".
run() {
  local name=$1 want_rc=$2 want_text=$3
  shift 3
  local out rc
  out=$("${wrap[@]}" env "$@" bash "$here/i386-run.sh" sh -c 'echo "verdict: $KESTRUNE_I386 ${KESTRUNE_I386_NOT_RUN:-}"' 2>&1)
  rc=$?
  if [ "$rc" -ne "$want_rc" ] || [[ $out != *"$want_text"* ]]; then
    verdict "$name" "status $rc (want $want_rc), want the output to contain: $want_text" "$out"
  else
    verdict "$name" ""
  fi
}

# The loader states themselves, and the rows that need the refused one: where
# nothing else is registered and beside an ARM emulator.
state() { "${wrap[@]}" env KESTRUNE_WINE32_LOADER="$1" sh -c ". '$here/wine-loader.sh' && wine32_state"; }
refused_rows() {
  local where=$1 row want got
  for row in "refused:$refused" "broken:$broken" "missing:$missing" "runs:$runs"; do
    want=${row%%:*}
    got=$(state "${row#*:}" 2>&1)
    verdict "wine32_state $want$where" "$([ "$got" = "$want" ] || echo "$got")"
  done
  # A kernel that refuses the loader, with no emulator to be had: a failure
  # that says why, or with the skip asked for, the command with the reason
  # (where no namespace can be made, that comes first). The install step
  # that the reason names needs root or sudo: the reason says so.
  local why="qemu's i386 emulator $work/no-qemu is not installed (package qemu-user; tools/install-qemu.sh installs it, as root or with sudo)"
  "${wrap[@]}" sh -c ". '$here/wine-loader.sh' && own_binfmt_namespace" >/dev/null 2>&1 ||
    why="no user namespace with a binfmt_misc of its own can be made"
  run "refused, no emulator$where" 1 "$why" \
    KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/no-qemu" KESTRUNE_SKIP_32BIT=
  run "refused, no emulator, skip asked$where" 0 "verdict: skipped this machine's kernel runs no 32-bit programs and $why" \
    KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/no-qemu" KESTRUNE_SKIP_32BIT=1
}
# Whether a namespace with a binfmt_misc of its own can be made here (empty
# when it can): rows that need one are left out where it cannot.
no_namespace=
err=$(own_binfmt_namespace) || no_namespace="no namespace with a binfmt_misc of its own here: $err"

refused_rows ""
if [ -n "$no_namespace" ]; then
  left_out "the rows beside an ARM emulator" "$no_namespace"
else
  wrap=("${beside_arm[@]}")
  refused_rows " (beside an ARM emulator)"
  wrap=()
fi

# Where no namespace can be made (a stand-in unshare plays such a kernel), the
# runner says so, and not that the install step installs the emulator: that
# step installs none there.
mkdir -p "$work/no-namespace"
printf '#!/bin/sh\necho "unshare: unshare failed: Operation not permitted" >&2\nexit 1\n' >"$work/no-namespace/unshare"
chmod +x "$work/no-namespace/unshare"
for skip in "" 1; do
  out=$(env PATH="$work/no-namespace:$PATH" KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/no-qemu" \
    KESTRUNE_SKIP_32BIT=$skip bash "$here/i386-run.sh" sh -c 'echo "verdict: $KESTRUNE_I386 ${KESTRUNE_I386_NOT_RUN:-}"' 2>&1)
  rc=$?
  want_rc=$([ -n "$skip" ] && echo 0 || echo 1)
  problem=
  [ "$rc" -eq "$want_rc" ] || problem="status $rc (want $want_rc)"
  [[ $out == *"no user namespace with a binfmt_misc of its own can be made for qemu's i386 emulator (kernel "*"Operation not permitted"* ]] ||
    problem="${problem:+$problem; }the reason is not the namespace"
  [[ $out != *"install-qemu.sh installs it"* ]] || problem="${problem:+$problem; }says the install step installs it"
  verdict "refused, no namespace can be made, skip '$skip': the reason, no install promised" "$problem" "$out"
done

# An emulator too old for wine, or of no known version: it cannot be had.
# (Where no namespace can be made, the runner says that first.)
if [ -n "$no_namespace" ]; then
  left_out "the rows of an emulator too old" "$no_namespace"
else
  for qemu in qemu-7 qemu-unknown; do
    run "refused, $qemu" 1 "$work/$qemu is older than 10 or gives no version" \
      KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/$qemu" KESTRUNE_SKIP_32BIT=
    run "refused, $qemu, skip asked" 0 "verdict: skipped this machine's kernel runs no 32-bit programs and qemu's i386 emulator $work/$qemu is older" \
      KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/$qemu" KESTRUNE_SKIP_32BIT=1
  done
fi
# An emulator that does not run the loader (it emulates i386, not machine 0):
# the namespace is made, the loader still does not start there.
emulator=${KESTRUNE_QEMU_I386:-/usr/bin/qemu-i386}
name="refused, the emulator does not start the loader"
if [ "$(qemu_major "$emulator")" -lt "$QEMU_I386_MIN" ]; then
  left_out "$name" "no qemu-i386 of $QEMU_I386_MIN or later at $emulator"
elif [ -n "$no_namespace" ]; then
  left_out "$name" "$no_namespace"
else
  run "$name" 1 "does not start under $emulator" \
    KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$emulator" KESTRUNE_SKIP_32BIT=
fi
# A broken or missing wine is a fault, skip or not.
for skip in "" 1; do
  run "broken loader, skip '$skip'" 1 "$broken is installed but does not run" \
    KESTRUNE_WINE32_LOADER="$broken" KESTRUNE_SKIP_32BIT="$skip"
  run "missing loader, skip '$skip'" 1 "$missing is not installed (package wine32:i386" \
    KESTRUNE_WINE32_LOADER="$missing" KESTRUNE_SKIP_32BIT="$skip"
done
# The real loader runs here: natively, or in the emulator's namespace (as the
# test command runs this test). Where the run around this test has the 32-bit
# programs skipped (the emulator cannot be had, KESTRUNE_SKIP_32BIT=1), the
# runner says so again, and the loader is refused inside.
if [ "${KESTRUNE_I386:-}" = skipped ]; then
  run "real loader, skipped as around this test" 0 "verdict: skipped this machine's kernel runs no 32-bit programs and " \
    KESTRUNE_WINE32_LOADER= KESTRUNE_SKIP_32BIT=1
  inside=refused
else
  run "real loader" 0 "verdict: " KESTRUNE_WINE32_LOADER= KESTRUNE_SKIP_32BIT=
  inside=runs
fi
got=$(KESTRUNE_WINE32_LOADER= bash "$here/i386-run.sh" sh -c '. "$0" && wine32_state' "$here/wine-loader.sh" 2>"$work/err")
verdict "the real 32-bit loader inside i386-run.sh: $inside" "$([ "$got" = "$inside" ] || echo "$got")" "$(cat "$work/err")"

# wine-run.sh (ctest's runner of the Windows trees) with a 32-bit program
# where the kernel refuses it: a failure outside the emulator's namespace, a
# skip (77) only when asked for; a broken or missing wine fails either way.
# Where the loader runs, the program is run (by a stand-in of wine).
pe32=$work/prog32.exe
{ printf 'MZ'; head -c 58 /dev/zero; printf '\100\000\000\000PE\000\000\114\001'; head -c 64 /dev/zero; } >"$pe32"
mkdir -p "$work/bin"
printf '#!/bin/sh\necho "stand-in wine ran $*"\n' >"$work/bin/wine"
chmod +x "$work/bin/wine"
while IFS='|' read -r loader skip want_rc want_text; do
  out=$(env PATH="$work/bin:$PATH" WINEPREFIX="$work/prefix" KESTRUNE_WINE32_LOADER="${!loader}" \
    KESTRUNE_SKIP_32BIT="$skip" sh "$here/wine-run.sh" "$pe32" 2>&1)
  rc=$?
  problem=
  [ "$rc" -eq "$want_rc" ] && [[ $out == *"$want_text"* ]] ||
    problem="status $rc (want $want_rc), want the output to contain: $want_text"
  verdict "wine-run.sh, 32-bit program, $loader loader, skip '$skip'" "$problem" "$out"
done <<'EOF'
refused||125|run it through tools/i386-run.sh
refused|1|77|not run: 
runs|1|0|stand-in wine ran 
runs||0|stand-in wine ran 
broken|1|125|is installed but does not run
missing|1|125|is not installed
EOF

# The tree's configuration (cmake/Kestrune.cmake): only a 32-bit tree on a
# kernel that refuses the loader, with the skip asked for, reports its test
# programs as skipped (KESTRUNE_PROGRAMS_RUN OFF); a broken or missing wine is
# warned of. A project of its own includes the file as a Windows tree would.
mkdir -p "$work/tree"
ln -s "$here" "$work/tree/tools"
cat >"$work/tree/CMakeLists.txt" <<EOF
cmake_minimum_required(VERSION 3.25)
project(SkipBranch LANGUAGES NONE)
set(WIN32 1)
include("$here/../cmake/Kestrune.cmake")
message(STATUS "programs run: \${KESTRUNE_PROGRAMS_RUN}")
EOF
while IFS='|' read -r bytes loader skip want_run want_text; do
  rm -rf "$work/tree-build"
  out=$(env KESTRUNE_WINE32_LOADER="${!loader}" KESTRUNE_SKIP_32BIT="$skip" \
    cmake -S "$work/tree" -B "$work/tree-build" -DCMAKE_SIZEOF_VOID_P="$bytes" 2>&1)
  problem=
  [[ $out == *"programs run: $want_run"* ]] || problem="want programs run: $want_run"
  if [ -z "$want_text" ]; then
    [[ $out != *"32-bit"* ]] || problem="${problem:+$problem; }want no word of 32-bit programs"
  else
    [[ $out == *"$want_text"* ]] || problem="${problem:+$problem; }want the output to contain: $want_text"
  fi
  verdict "configure, $((bytes * 8))-bit tree, $loader loader, skip '$skip'" "$problem" "$out"
done <<'EOF'
4|refused|1|OFF|KESTRUNE_SKIP_32BIT=1: the tree's
4|refused||ON|run this tree's tests through
4|runs|1|ON|
4|broken|1|ON|wine's 32-bit loader is broken
4|missing|1|ON|wine's 32-bit loader is missing
8|refused|1|ON|
EOF

[ $failures -eq 0 ]
