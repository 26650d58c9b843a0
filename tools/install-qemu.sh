#!/bin/bash
# Installs qemu's i386 user-mode emulator where the tests need it: where the
# kernel runs no 32-bit programs, the tests run the 32-bit Windows programs
# through it, in a namespace of their own (tools/i386-run.sh). The test
# command runs this after tools/install-deps.sh; building needs no emulator.
#
# It is installed only where it can serve there, and alone: nothing else is
# installed, upgraded or removed with it. Its binaries are static, and the
# package it recommends, qemu-user-binfmt, registers emulators for the whole
# machine, which the tests do not want. On bookworm qemu-user 10 comes from
# bookworm-backports, at the address of the machine's own bookworm entry; the
# entry is added once and stays. Works as root or through sudo.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-loader.sh"
# Another root for /etc and /usr/bin/qemu-i386, for this script's own test only.
root=${KESTRUNE_DEPS_ROOT:-}
if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

say() { echo "install-qemu.sh: $*" >&2; }

# Without the emulator the step fails; with the skip asked for it only warns,
# and the test command runs without the 32-bit programs (tools/i386-run.sh
# says so).
no_emulator() {
  if skip_32bit_asked; then
    say "warning: $*; the 32-bit Windows programs will not be run (KESTRUNE_SKIP_32BIT=1)"
    exit 0
  fi
  say "$*."
  say "Set KESTRUNE_SKIP_32BIT=1 to run everything else with the 32-bit programs reported as skipped."
  exit 1
}

qemu=$root/usr/bin/qemu-i386
[ "$(wine32_state)" = refused ] || exit 0
if [ -n "${KESTRUNE_QEMU_I386:-}" ]; then
  echo "qemu-user: not installed, KESTRUNE_QEMU_I386 names the emulator ($KESTRUNE_QEMU_I386)"
  exit 0
fi
[ "$(qemu_major "$qemu")" -lt "$QEMU_I386_MIN" ] || exit 0
if ! err=$(own_binfmt_namespace); then
  say "qemu-user is not installed: it could not serve here, as no user namespace with a binfmt_misc of" \
    "its own can be made (kernel $(uname -r); user namespaces and a kernel of 6.7 or later are needed):" \
    "${err//$'\n'/; }"
  exit 0
fi

# The files apt reads its entries from.
apt_etc=$root/etc/apt
files=()
[ ! -f "$apt_etc/sources.list" ] || files+=("$apt_etc/sources.list")
for f in "$apt_etc"/sources.list.d/*.list "$apt_etc"/sources.list.d/*.sources; do
  # apt ignores other names (a "foo.list.disabled", "foo~.list", ...).
  if [ -f "$f" ] && [[ ${f##*/} =~ ^[A-Za-z0-9_.-]+\.(list|sources)$ ]]; then files+=("$f"); fi
done

# apt_entry find <suite> | copy <suite> <new suite>
# Reads the active entries of $files: one-line lists and deb822 .sources;
# comments, "Enabled: no" stanzas and deb-src entries are left out.
#   find: prints "found" when a deb entry of <suite> is there.
#   copy: the first deb entry of <suite> for <new suite> and component main,
#     in its own format (the first line: list or sources), with its own
#     addresses and options.
apt_entry() {
  [ ${#files[@]} -gt 0 ] || return 0
  awk -v mode="$1" -v suite="$2" -v new="${3:-}" '
    function has(list, word,   n, a, i) {
      n = split(list, a, /[ \t\n]+/)
      for (i = 1; i <= n; i++) if (a[i] == word) return 1
      return 0
    }
    function hit(format, text) {
      if (mode == "find") print "found"; else { print format; print text }
      done = 1
      exit
    }
    function stanza(   i, text) {
      if (nf && tolower(val["enabled"]) !~ /^[ \t]*no[ \t]*$/ && has(val["types"], "deb") && has(val["suites"], suite)) {
        text = "Types: deb\nURIs:" val["uris"] "\nSuites: " new "\nComponents: main"
        for (i = 1; i <= nf; i++)
          if (names[i] !~ /^(types|uris|suites|components|enabled)$/) text = text "\n" raw[names[i]]
        hit("sources", text)
      }
      split("", val); split("", raw); nf = 0; cur = ""
    }
    FNR == 1 { if (prev ~ /\.sources$/) stanza(); prev = FILENAME }
    FILENAME ~ /\.sources$/ {
      if (/^#/) next
      if (/^[ \t]*$/) { stanza(); next }
      if (/^[ \t]/) { if (cur != "") { val[cur] = val[cur] "\n" $0; raw[cur] = raw[cur] "\n" $0 } next }
      if (match($0, /^[^:]+:/)) {
        cur = tolower(substr($0, 1, RLENGTH - 1))
        names[++nf] = cur; val[cur] = substr($0, RLENGTH + 1); raw[cur] = $0
      }
      next
    }
    {
      line = $0
      sub(/#.*/, "", line)
      if (!match(line, /^[ \t]*deb[ \t]+/)) next
      rest = substr(line, RLENGTH + 1)
      opts = ""
      if (rest ~ /^\[/) {
        e = index(rest, "]")
        if (!e) next
        opts = substr(rest, 1, e) " "
        rest = substr(rest, e + 1)
      }
      sub(/^[ \t]+/, "", rest)
      split(rest, f, /[ \t]+/)
      if (f[2] == suite) hit("list", "deb " opts f[1] " " new " main")
    }
    END { if (!done && prev ~ /\.sources$/) stanza() }
  ' "${files[@]}"
}

added=
failed() {
  if [ -n "$added" ]; then
    "${SUDO[@]}" rm -f "$added"
    echo "install-qemu.sh: $added removed again"
  fi
  no_emulator "$*"
}

target=qemu-user
codename=$( . "$root/etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}") || codename=
if [ "$codename" = bookworm ]; then
  target=qemu-user/bookworm-backports
  if [ -z "$(apt_entry find bookworm-backports)" ]; then
    entry=$(apt_entry copy bookworm bookworm-backports)
    [ -n "$entry" ] || no_emulator "qemu-user 10 or later comes from bookworm-backports, and no active apt entry for bookworm (in $apt_etc/sources.list or sources.list.d/) tells from which archive"
    added=$apt_etc/sources.list.d/kestrune-bookworm-backports.${entry%%$'\n'*}
    [ ! -e "$added" ] || { added=; no_emulator "$apt_etc/sources.list.d/kestrune-bookworm-backports.${entry%%$'\n'*} is there but has no active entry"; }
    echo "adding bookworm-backports for qemu-user: $added"
    printf '%s\n' "# Added by Kestrune's tools/install-qemu.sh: qemu-user 10 or later for the tests'" \
      "# 32-bit Windows programs (only qemu-user is installed from it)." "${entry#*$'\n'}" |
      "${SUDO[@]}" tee "$added" >/dev/null
  fi
fi

echo "installing: $target (this kernel runs no 32-bit programs)"
"${SUDO[@]}" apt-get update -qq || failed "apt-get update failed"
# What apt would do, first: qemu-user 10 or later, and nothing else.
args=(install -y --no-install-recommends --no-remove "$target")
if ! plan=$(apt-get -s "${args[@]}" 2>&1); then
  printf '%s\n' "$plan" | sed 's/^/    /' >&2
  failed "apt-get cannot install $target alone (above)"
fi
others=$(sed -n '/^Inst /{/^Inst qemu-user[: ]/!p;};/^Remv /p' <<<"$plan")
[ -z "$others" ] || failed "apt-get would install $target only with other changes, which this step does not make: ${others//$'\n'/; }"
version=$(sed -n 's/^Inst qemu-user\(:[^ ]*\)\{0,1\} \(\[[^]]*\] \)\{0,1\}(\([^ ]*\).*/\3/p' <<<"$plan")
major=${version#*:}
major=${major%%[!0-9]*}
[ -n "$version" ] || failed "apt has no newer qemu-user to install ($target); 10 or later is needed"
[ "${major:-0}" -ge "$QEMU_I386_MIN" ] || failed "apt offers qemu-user $version ($target); 10 or later is needed"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq "${args[@]}" || failed "apt-get install $target failed"
if [ "$(qemu_major "$qemu")" -lt "$QEMU_I386_MIN" ]; then
  no_emulator "qemu-user $version was installed, but $qemu gives no version of 10 or later"
fi
