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
# bookworm-backports, at the address of the entry that apt reads as Debian's
# own bookworm archive; the entry is added once and stays. Works as root or
# through sudo; every step that needs root, and every other failure, ends in
# no_emulator (a warning under KESTRUNE_SKIP_32BIT=1).
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
. "$here/wine-loader.sh"
# Another root for /etc/os-release and /usr/bin/qemu-i386, for this script's
# own test only (which points apt at a configuration of its own through
# APT_CONFIG).
root=${KESTRUNE_DEPS_ROOT:-}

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

# Everything from here on changes the machine.
if [ "$(id -u)" -eq 0 ]; then
  SUDO=()
elif command -v sudo >/dev/null; then
  SUDO=(sudo)
else
  no_emulator "qemu-user $QEMU_I386_MIN or later is needed here (this kernel runs no 32-bit programs), and installing it needs root or sudo: $(id -un) is not root and has no sudo command"
fi

# An entry added by this run: removed again on the way out when the run fails
# or is interrupted before qemu-user is installed from it.
added=
remove_added() {
  [ -n "$added" ] || return 0
  local file=$added
  added=
  [ -e "$file" ] || return 0
  if "${SUDO[@]}" rm -f "$file"; then say "$file removed again"; else say "$file could not be removed: delete it by hand"; fi
}
work=$(mktemp -d)
trap 'rm -rf "$work"; remove_added' EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# The package indexes apt reads, one line each: type|origin|codename|
# component|entry|address, the entry as file:line (or file:stanza for deb822)
# and the origin and codename from the Release file of the last update.
# Entries apt does not read (disabled stanzas, files of other names,
# unreadable files, of which apt warns) are not there; "all" lists every
# entry it reads, fetched or not.
targets() {
  local out
  if [ "${1:-}" = all ]; then
    out=$(apt-get indextargets --no-release-info --format '$(SOURCESENTRY)' 'Identifier: Packages' 'Target-Of: deb')
  else
    out=$(apt-get indextargets \
      --format '$(TARGET_OF)|$(ORIGIN)|$(CODENAME)|$(COMPONENT)|$(SOURCESENTRY)|$(REPO_URI)' 'Identifier: Packages')
  fi || return 1
  printf '%s\n' "$out" | awk 'NF && !seen[$0]++'
}
read_targets() {
  if ! known=$(targets 2>"$work/apt-read") || ! all=$(targets all 2>>"$work/apt-read"); then
    no_emulator "apt cannot read its entries: $(tr '\n' ' ' <"$work/apt-read")"
  fi
  # apt's warnings (an unreadable file, say) once.
  if [ -s "$work/apt-read" ] && [ -z "${warned:-}" ]; then sed 's/^/    /' "$work/apt-read" | sort -u >&2; fi
  warned=1
  unread=$(sed -n 's/^W: Unable to read \([^ ]*\) .*/\1/p' "$work/apt-read" | sort -u | tr '\n' ' ')
}
# debian_entry <codename>: "entry|address" of the first entry that apt reads
# as Debian's archive of that codename, with component main. The backports
# archive's origin is "Debian Backports".
debian_entry() {
  awk -F'|' -v want="$1" '
    $1 == "deb" && ($2 == "Debian" || ($2 == "Debian Backports" && want ~ /-backports$/)) && $3 == want &&
      $4 == "main" { print $5 "|" $6; exit }' <<<"$known"
}
# Whether apt reads an entry that it has no Release file of (never fetched).
unfetched() {
  local entry
  while IFS= read -r entry; do
    [ -z "$entry" ] || awk -F'|' -v e="$entry" '$5 == e { found = 1 } END { exit !found }' <<<"$known" || return 0
  done <<<"$all"
  return 1
}
update() {
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get update -qq
}

# copy_entry <file:line or file:stanza> <address> <suite>: the entry apt reads
# there, for <suite> and component main, in its own format (the first line:
# list or sources), with <address> as it is written there and the entry's
# own options. Nothing when the entry there does not have <address>, so that
# no other entry's address is ever copied. apt gives an address without a
# host (file:///srv/mirror, mirror+file:///etc/apt/mirrors/debian.list) as
# scheme:/path, and each with a last "/": the written words are compared in
# that form, and copied as they are written.
copy_entry() {
  local file=${1%:*} n=${1##*:}
  awk -v n="$n" -v new="$3" -v address="$2" -v deb822="$([[ $file == *.sources ]] && echo 1)" '
    # An address as apt reads it: scheme:/path where there is no host, and
    # without its last "/".
    function apt_form(w) {
      if (match(w, /^[^:\/?#]+:\/\/\//)) w = substr(w, 1, RLENGTH - 3) "/" substr(w, RLENGTH + 1)
      sub(/\/$/, "", w)
      return w
    }
    BEGIN { want = apt_form(address) }
    # The address of the list that apt reads as <word>, as it is written.
    function find(list, word,   k, a, i) {
      k = split(list, a, /[ \t\n]+/)
      for (i = 1; i <= k; i++) if (a[i] != "" && apt_form(a[i]) == word) return a[i]
      return ""
    }
    # A deb822 stanza, counted as apt counts them: comment lines left out,
    # a stanza of comments only not counted.
    function stanza(   i, text) {
      if (!nf) return
      if (++count == n) {
        uri = find(val["uris"], want)
        if (uri != "") {
          text = "sources\nTypes: deb\nURIs: " uri "\nSuites: " new "\nComponents: main"
          for (i = 1; i <= nf; i++)
            if (names[i] !~ /^(types|uris|suites|components|enabled)$/) text = text "\n" raw[names[i]]
          print text
        }
        exit
      }
      split("", val); split("", raw); split("", named); nf = 0; cur = ""
    }
    deb822 {
      if (/^#/) next
      if ($0 == "") { stanza(); next }
      if (/^[ \t]/) { if (cur != "") { val[cur] = val[cur] "\n" $0; raw[cur] = raw[cur] "\n" $0 } next }
      if (match($0, /^[^:]+:/)) {
        cur = tolower(substr($0, 1, RLENGTH - 1))
        if (!(cur in named)) { named[cur] = 1; names[++nf] = cur }
        val[cur] = substr($0, RLENGTH + 1); raw[cur] = $0
      }
      next
    }
    FNR == n {
      line = $0
      sub(/#.*/, "", line)
      if (!match(line, /^[ \t]*deb[ \t]+/)) exit
      rest = substr(line, RLENGTH + 1)
      opts = ""
      if (rest ~ /^\[/) {
        e = index(rest, "]")
        if (!e) exit
        opts = substr(rest, 1, e) " "
        rest = substr(rest, e + 1)
      }
      sub(/^[ \t]+/, "", rest)
      split(rest, f, /[ \t]+/)
      if (find(f[1], want) != "") print "list\ndeb " opts f[1] " " new " main"
      exit
    }
    END { if (deb822 && count < n) stanza() }
  ' "$file"
}

target=qemu-user
codename=$( . "$root/etc/os-release" 2>/dev/null && echo "${VERSION_CODENAME:-}") || codename=
if [ "$codename" = bookworm ]; then
  target=qemu-user/bookworm-backports
  read_targets
  updated=
  # An entry that was never fetched may be Debian's: an update tells.
  if unfetched; then
    update || say "apt-get update reported errors (above); going on with what it fetched"
    updated=1
    read_targets
  fi
  if [ -z "$(debian_entry bookworm-backports)" ]; then
    debian=$(debian_entry bookworm)
    [ -n "$debian" ] || no_emulator "qemu-user 10 or later comes from bookworm-backports, and no active apt entry that apt reads as Debian's bookworm archive (component main) tells from which address${unread:+ (apt could not read ${unread% })}"
    from=${debian%%|*} address=${debian#*|}
    entry=$(copy_entry "$from" "$address" bookworm-backports) || entry=
    [ -n "$entry" ] || no_emulator "cannot tell which entry at $from is Debian's bookworm archive ($address), whose address bookworm-backports would have"
    parts=$(apt-config shell parts Dir::Etc::sourceparts/d | sed -n "s/^parts='\(.*\)'$/\1/p")
    [ -n "$parts" ] || no_emulator "apt names no folder of entries (Dir::Etc::sourceparts) to add bookworm-backports to"
    file=${parts%/}/kestrune-bookworm-backports.${entry%%$'\n'*}
    [ ! -e "$file" ] || no_emulator "$file is there, but apt reads no bookworm-backports archive of Debian's from it"
    echo "adding bookworm-backports for qemu-user: $file (the address and options of $from)"
    added=$file
    printf '%s\n' "# Added by Kestrune's tools/install-qemu.sh: qemu-user 10 or later for the tests'" \
      "# 32-bit Windows programs (only qemu-user is installed from it)." "${entry#*$'\n'}" |
      "${SUDO[@]}" tee "$file" >/dev/null || no_emulator "cannot write $file"
    updated=
  fi
  if [ -z "$updated" ]; then
    update || say "apt-get update reported errors (above)"
    read_targets
  fi
  [ -n "$(debian_entry bookworm-backports)" ] ||
    no_emulator "apt-get update fetched no bookworm-backports archive of Debian's (component main)"
else
  update || no_emulator "apt-get update failed"
fi

# What apt would do, first: qemu-user 10 or later, and nothing else.
echo "installing: $target (this kernel runs no 32-bit programs)"
args=(install -y --no-install-recommends --no-remove "$target")
if ! plan=$(apt-get -s "${args[@]}" 2>&1); then
  printf '%s\n' "$plan" | sed 's/^/    /' >&2
  no_emulator "apt-get cannot install $target alone (above)"
fi
others=$(sed -n '/^Inst /{/^Inst qemu-user[: ]/!p;};/^Remv /p' <<<"$plan")
[ -z "$others" ] || no_emulator "apt-get would install $target only with other changes, which this step does not make: ${others//$'\n'/; }"
version=$(sed -n 's/^Inst qemu-user\(:[^ ]*\)\{0,1\} \(\[[^]]*\] \)\{0,1\}(\([^ ]*\).*/\3/p' <<<"$plan")
major=${version#*:}
major=${major%%[!0-9]*}
[ -n "$version" ] || no_emulator "apt has no newer qemu-user to install ($target); 10 or later is needed"
[ "${major:-0}" -ge "$QEMU_I386_MIN" ] || no_emulator "apt offers qemu-user $version ($target); 10 or later is needed"
"${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -qq "${args[@]}" || no_emulator "apt-get install $target failed"
# Installed from it: the entry stays.
added=
if [ "$(qemu_major "$qemu")" -lt "$QEMU_I386_MIN" ]; then
  no_emulator "qemu-user $version was installed, but $qemu gives no version of 10 or later"
fi
