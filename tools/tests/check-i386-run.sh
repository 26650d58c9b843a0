#!/bin/bash
# How tools/i386-run.sh tells a kernel that runs no 32-bit programs from a
# broken wine, and what it does in each case. The 32-bit loader is played by
# files of our own: a 32-bit ELF program for a machine no kernel here runs
# (ARM), which the kernel refuses as it refuses i386 on a 64-bit-only kernel;
# a loader that fails; none at all. The emulator's namespace with the real
# loader is what the 32-bit tree's tests run in.
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

# 32-bit little-endian ELF executable, machine ARM (40): the kernel refuses
# to execute it (exec format error) unless an emulator is registered for it.
refused=$work/refused-loader
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\050\000\001\000\000\000' >"$refused"
head -c 100 /dev/zero >>"$refused"
chmod +x "$refused"
broken=$work/broken-loader
printf '#!/bin/sh\nexit 3\n' >"$broken"
chmod +x "$broken"
missing=$work/no-loader

# run <name> <expected status> <expected text in the output> <env...> -- the
# command is always "show the runner's verdict".
run() {
  local name=$1 want_rc=$2 want_text=$3
  shift 3
  local out rc
  out=$(env "$@" bash "$here/i386-run.sh" sh -c 'echo "verdict: $KESTRUNE_I386 ${KESTRUNE_I386_NOT_RUN:-}"' 2>&1)
  rc=$?
  if [ "$rc" -ne "$want_rc" ] || [[ $out != *"$want_text"* ]]; then
    echo "FAIL $name: status $rc (want $want_rc), output:"
    echo "$out" | sed 's/^/    /'
    echo "    (want it to contain: $want_text)"
    failures=$((failures + 1))
  else
    echo "ok   $name"
  fi
}

# The loader states themselves.
state() { KESTRUNE_WINE32_LOADER=$1 sh -c ". '$here/wine-loader.sh' && wine32_state"; }
for row in "refused:$refused" "broken:$broken" "missing:$missing"; do
  want=${row%%:*}
  got=$(state "${row#*:}")
  if [ "$got" = "$want" ]; then echo "ok   wine32_state $want"; else
    echo "FAIL wine32_state: $got for the $want loader"; failures=$((failures + 1)); fi
done

# A kernel that refuses the loader, with no emulator to be had: a failure
# that says why, or with the skip asked for, the command with the reason.
run "refused, no emulator" 1 "qemu's i386 emulator $work/no-qemu is not installed" \
  KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/no-qemu" KESTRUNE_SKIP_32BIT=
run "refused, no emulator, skip asked" 0 "verdict: skipped this machine's kernel runs no 32-bit programs and qemu's i386 emulator" \
  KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386="$work/no-qemu" KESTRUNE_SKIP_32BIT=1
# An emulator that does not run the loader (it emulates i386, not ARM): the
# namespace is made, the loader still does not start there.
if [ -x /usr/bin/qemu-i386 ]; then
  run "refused, the emulator does not start the loader" 1 "does not start under /usr/bin/qemu-i386" \
    KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_QEMU_I386=/usr/bin/qemu-i386 KESTRUNE_SKIP_32BIT=
fi
# A broken or missing wine is a fault, skip or not.
for skip in "" 1; do
  run "broken loader, skip '$skip'" 1 "$broken is installed but does not run" \
    KESTRUNE_WINE32_LOADER="$broken" KESTRUNE_SKIP_32BIT="$skip"
  run "missing loader, skip '$skip'" 1 "$missing is not installed (package wine32:i386" \
    KESTRUNE_WINE32_LOADER="$missing" KESTRUNE_SKIP_32BIT="$skip"
done
# The real loader runs here: natively, or in the emulator's namespace (as the
# test command runs this test).
run "real loader" 0 "verdict: " KESTRUNE_WINE32_LOADER= KESTRUNE_SKIP_32BIT=
out=$(bash "$here/i386-run.sh" sh -c '. "$0" && wine32_state' "$here/wine-loader.sh" 2>&1)
if [ "$out" = runs ]; then echo "ok   the real 32-bit loader runs inside"; else
  echo "FAIL the real 32-bit loader inside i386-run.sh: $out"; failures=$((failures + 1)); fi

[ $failures -eq 0 ]
