#!/bin/bash
# What the install step of qemu's i386 emulator (tools/install-qemu.sh)
# decides, against a private /etc and stand-ins for apt-get, sudo and unshare
# that only record what they are asked: nothing is installed. Then that the
# test command always runs it and the build command never does (there a
# stand-in of cmake stops the build).
set -uo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0

bin=$work/bin
mkdir -p "$bin"
# apt-get: indextargets is apt's own, over the case's private configuration
# (APT_CONFIG): what apt reads of its entries and of their Release files is
# apt's. update plays the machine's mirrors: it fetches a Release file for each
# entry of an archive in the case's table ($root/archives: address|suite|
# origin|codename) and fails the others as a host without that suite does;
# with $SHIM_UPDATE_HANG it hangs once an entry of ours is there. -s prints
# $SHIM_PLAN (qemu-user 10 from backports by default), or fails as apt does
# when no backports archive is known; a real install puts a qemu-i386 of
# version $SHIM_INSTALLS in the private root.
cat >"$bin/apt-get" <<'EOF'
#!/bin/bash
echo "apt-get $*" >>"$SHIM_LOG"
case " $* " in
  *" indextargets "*) exec /usr/bin/apt-get "$@" ;;
  *" -s "*)
    [ "${SHIM_PLAN_RC:-0}" = 0 ] || { echo "E: Packages need to be removed but remove is disabled."; exit 100; }
    if [[ " $* " == *"/bookworm-backports "* ]] &&
      ! /usr/bin/apt-get indextargets --format '$(CODENAME)' | grep -qx bookworm-backports; then
      echo "E: Release 'bookworm-backports' for 'qemu-user' was not found"
      exit 100
    fi
    printf '%s\n' "${SHIM_PLAN-Inst qemu-user (1:10.0.2+ds-2+deb13u1~bpo12+1 Debian Backports:bookworm-backports [amd64])}"
    ;;
  *" update "*)
    [ "${SHIM_UPDATE_RC:-0}" = 0 ] || exit "$SHIM_UPDATE_RC"
    if [ -n "${SHIM_UPDATE_HANG:-}" ] && ls "$KESTRUNE_DEPS_ROOT/etc/apt/sources.list.d" | grep -q kestrune; then
      echo $$ >"$KESTRUNE_DEPS_ROOT/update-hangs"
      sleep 60
    fi
    rc=0
    while IFS='|' read -r address suite component file; do
      archive=$(awk -F'|' -v a="${address%/}" -v s="$suite" '$1 == a && $2 == s { print; exit }' \
        "$KESTRUNE_DEPS_ROOT/archives")
      if [ -z "$archive" ]; then
        echo "E: Failed to fetch ${address}dists/$suite/InRelease  404  Not Found"
        rc=100
        continue
      fi
      IFS='|' read -r _ _ origin codename <<<"$archive"
      printf 'Origin: %s\nLabel: %s\nSuite: %s\nCodename: %s\nComponents: main contrib\n' \
        "$origin" "$origin" "$suite" "$codename" >"${file%%_"$component"_binary-*}_Release"
      : >"$file"
    done < <(/usr/bin/apt-get indextargets --no-release-info \
      --format '$(REPO_URI)|$(RELEASE)|$(COMPONENT)|$(FILENAME)' 'Identifier: Packages' | sort -u)
    exit $rc
    ;;
  *" install "*)
    [ "${SHIM_INSTALL_RC:-0}" = 0 ] || exit 100
    mkdir -p "$KESTRUNE_DEPS_ROOT/usr/bin"
    printf '#!/bin/sh\necho "qemu-i386 version %s"\n' "${SHIM_INSTALLS:-10.0.2}" >"$KESTRUNE_DEPS_ROOT/usr/bin/qemu-i386"
    chmod +x "$KESTRUNE_DEPS_ROOT/usr/bin/qemu-i386"
    ;;
esac
EOF
printf '#!/bin/sh\nexec "$@"\n' >"$bin/sudo"
printf '#!/bin/sh\nexit 3\n' >"$bin/cmake"
# unshare: the namespace probe; $SHIM_NAMESPACE=no plays a kernel that gives
# none (no user namespaces, or older than 6.7).
printf '#!/bin/sh\n[ "$SHIM_NAMESPACE" != no ] || { echo "mount: permission denied" >&2; exit 32; }\n' >"$bin/unshare"
chmod +x "$bin"/*
# A machine without sudo: the stand-ins but sudo, and the system's commands
# but sudo.
nosudo=$work/nosudo
mkdir -p "$nosudo"
for c in "$bin"/* /usr/bin/* /usr/sbin/*; do
  [ "${c##*/}" = sudo ] || [ -e "$nosudo/${c##*/}" ] || ln -s "$c" "$nosudo/"
done
# The step as a user who is not root, where the test runs as root: nobody, or
# where that user cannot be had (a namespace that maps root alone, as the
# emulator's), a user namespace of no mapping, whose root is no root of the
# test's files.
as_user=() no_user=
if [ "$(id -u)" -eq 0 ]; then
  no_user="no user but root can be had here"
  for try in "setpriv --reuid=65534 --regid=65534 --clear-groups" "unshare --user"; do
    if $try sh -c '[ "$(id -u)" != 0 ]' 2>/dev/null; then read -ra as_user <<<"$try"; no_user=; break; fi
  done
fi
chmod 755 "$work"

# 32-bit loaders: one the kernel refuses (an ELF file for machine 0) and one
# that runs.
refused=$work/refused-loader
printf '\177ELF\001\001\001\000\000\000\000\000\000\000\000\000\002\000\000\000\001\000\000\000' >"$refused"
head -c 100 /dev/zero >>"$refused"
printf '#!/bin/sh\nexit 0\n' >"$work/runs-loader"
chmod +x "$refused" "$work/runs-loader"

# Entries of the machine's own sources.
DEB822_MIRROR='Types: deb
# the machine'"'"'s mirror
URIs: http://mirror.example/debian
Suites: bookworm bookworm-updates
Components: main contrib
Signed-By: /usr/share/keyrings/mirror.gpg'
DEB822_SECURITY='Types: deb
URIs: http://security.example/debian-security
Suites: bookworm-security
Components: main'
LIST_MIRROR='deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror2.example/debian bookworm main'

# The archives the machine's mirrors carry (address|suite|origin|codename):
# Debian's at two mirrors, bookworm-backports among them, at mirrors of no
# host (a local mirror, a cloud image's list of mirrors, a copy), and a
# vendor's. Addresses as apt gives them: scheme:/path for one of no host.
ARCHIVES='http://mirror.example/debian|bookworm|Debian|bookworm
http://mirror.example/debian|bookworm-updates|Debian|bookworm-updates
http://mirror.example/debian|bookworm-backports|Debian Backports|bookworm-backports
http://security.example/debian-security|bookworm-security|Debian|bookworm-security
http://mirror2.example/debian|bookworm|Debian|bookworm
http://mirror2.example/debian|oldstable|Debian|bookworm
http://mirror2.example/debian|oldstable-updates|Debian|bookworm-updates
http://mirror2.example/debian|bookworm-backports|Debian Backports|bookworm-backports
http://mirror.example/debian|trixie|Debian|trixie
http://mirror.example/debian|trixie-updates|Debian|trixie-updates
file:/srv/mirror|bookworm|Debian|bookworm
file:/srv/mirror|bookworm-backports|Debian Backports|bookworm-backports
mirror+file:/etc/apt/mirrors/debian.list|bookworm|Debian|bookworm
mirror+file:/etc/apt/mirrors/debian.list|bookworm-updates|Debian|bookworm-updates
mirror+file:/etc/apt/mirrors/debian.list|bookworm-backports|Debian Backports|bookworm-backports
copy:/media/debian|bookworm|Debian|bookworm
copy:/media/debian|bookworm-backports|Debian Backports|bookworm-backports
https://vendor.example/linux/debian|bookworm|Vendor|bookworm'
# A vendor's one-line entry, as container-engine and IDE vendors document it.
VENDOR_LIST='deb [arch=amd64 signed-by=/etc/apt/keyrings/vendor.asc] https://vendor.example/linux/debian bookworm stable'

# A new private root: os-release of bookworm, no sources, no qemu, apt's
# configuration of its own (what it reads, what it fetched; the others may
# read it all and fetch into it, for the rows run as another user). The
# case's name is kept for its verdicts.
new_case() {
  case_name=$1
  root=$work/case$((++cases))
  mkdir -p "$root/etc/apt/sources.list.d" "$root/etc/apt/apt.conf.d" "$root/etc/apt/preferences.d" \
    "$root/usr/bin" "$root/var/lists/partial" "$root/var/cache"
  chmod 777 "$root/var/lists" "$root/var/cache" "$root/etc/apt/sources.list.d" "$root/usr/bin"
  printf 'ID=debian\nVERSION_CODENAME=bookworm\n' >"$root/etc/os-release"
  printf '%s\n' "$ARCHIVES" >"$root/archives"
  : >"$root/status"
  cat >"$root/apt.conf" <<EOF
Dir::Etc "$root/etc/apt";
Dir::State "$root/var";
Dir::State::Lists "$root/var/lists";
Dir::State::status "$root/status";
Dir::Cache "$root/var/cache";
APT::Architecture "amd64";
APT::Architectures { "amd64"; };
EOF
  : >"$root/log"
  chmod 666 "$root/log"
}
cases=0
# src <path under etc/apt> <text>
src() { printf '%s\n' "$2" >"$root/etc/apt/$1"; }
# qemu <version line>: the installed /usr/bin/qemu-i386
qemu() { printf '#!/bin/sh\necho "%s"\n' "$1" >"$root/usr/bin/qemu-i386"; chmod +x "$root/usr/bin/qemu-i386"; }
# fetched: an update has run before, as on most machines.
fetched() { env APT_CONFIG="$root/apt.conf" KESTRUNE_DEPS_ROOT="$root" SHIM_LOG=/dev/null "$bin/apt-get" update >/dev/null; }

verdict() {
  if [ -n "$1" ]; then
    echo "FAIL $case_name: $1"
    echo "$out" | sed 's/^/    /'
    [ ! -s "$root/log" ] || sed 's/^/    log: /' "$root/log"
    failures=$((failures + 1))
  else
    echo "ok   $case_name"
  fi
}

# The environment of a step: by default a kernel that refuses the 32-bit
# loader and gives user namespaces a binfmt_misc of their own, without the
# skip, as root or with sudo.
step_env() {
  step_cmd=(env PATH="${step_path:-$bin:$PATH}" SHIM_LOG="$root/log" KESTRUNE_DEPS_ROOT="$root" APT_CONFIG="$root/apt.conf"
    KESTRUNE_WINE32_LOADER="$refused" KESTRUNE_SKIP_32BIT= KESTRUNE_QEMU_I386= SHIM_NAMESPACE=yes "$@"
    bash "$here/install-qemu.sh")
}
# step <want status> <want text in the output> [<env>...]: runs the install
# step ($step_user: as another user).
step() {
  local want_rc=$1 want_text=$2 rc
  shift 2
  step_env "$@"
  out=$(${step_user:+"${as_user[@]}"} "${step_cmd[@]}" 2>&1)
  rc=$?
  problem=
  [ "$rc" -eq "$want_rc" ] || problem="status $rc (want $want_rc)"
  [[ $out == *"$want_text"* ]] || problem="${problem:+$problem; }no \"$want_text\" in the output"
}
# After step: what apt-get was asked (has/lacks a text) and the entry added.
log_has() { grep -qF -- "$1" "$root/log" 2>/dev/null || problem="${problem:+$problem; }apt-get not asked: $1"; }
log_lacks() { ! grep -qF -- "$1" "$root/log" 2>/dev/null || problem="${problem:+$problem; }apt-get asked: $1"; }
no_qemu_asked() { ! grep -q qemu-user "$root/log" 2>/dev/null || problem="${problem:+$problem; }qemu-user asked for"; }
# Nothing that needs root was asked for.
nothing_changed() {
  log_lacks "apt-get update"; log_lacks "-qq install"
  out_lacks "command not found"
}
out_has() { [[ $out == *"$1"* ]] || problem="${problem:+$problem; }no \"$1\" in the output"; }
out_lacks() { [[ $out != *"$1"* ]] || problem="${problem:+$problem; }\"$1\" in the output"; }
# added <file name or -> <line>...: the entry added in sources.list.d (- none).
added() {
  local name=$1 line have
  shift
  have=$(cd "$root/etc/apt/sources.list.d" && ls | grep kestrune)
  if [ "$name" = - ]; then
    [ -z "$have" ] || problem="${problem:+$problem; }an entry was added: $have"
    return
  fi
  [ "$have" = "$name" ] || { problem="${problem:+$problem; }added \"$have\" (want $name)"; return; }
  for line in "$@"; do
    grep -qxF -- "$line" "$root/etc/apt/sources.list.d/$name" ||
      problem="${problem:+$problem; }no line \"$line\" in $name: $(cat "$root/etc/apt/sources.list.d/$name")"
  done
}
# Where the emulator cannot be had: with the skip asked ($1 = 1), a warning
# and status 0; without it, status 1 and the hint to the skip.
skip_outcome() {
  if [ "$1" = 1 ]; then rc=0 text="warning: "; else rc=1 text="Set KESTRUNE_SKIP_32BIT=1"; fi
}
# The installing call: only qemu-user, from backports, nothing that pulls
# others in.
BACKPORTS_INSTALL="apt-get -qq install -y --no-install-recommends --no-remove qemu-user/bookworm-backports"

# Where nothing is to be installed.
new_case "the kernel runs the 32-bit loader: no emulator"
step 0 "" KESTRUNE_WINE32_LOADER="$work/runs-loader"
no_qemu_asked; verdict "$problem"
new_case "qemu 10 is there: nothing to do"
qemu "qemu-i386 version 10.0.2 (Debian 1:10.0.2+ds-2)"
step 0 ""
no_qemu_asked; verdict "$problem"
new_case "KESTRUNE_QEMU_I386 names the emulator: none installed"
step 0 "KESTRUNE_QEMU_I386 names the emulator" KESTRUNE_QEMU_I386=/opt/qemu/qemu-i386
no_qemu_asked; verdict "$problem"
for skip in "" 1; do
  new_case "no namespace can be made (skip '$skip'): the emulator could not serve, none installed"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  step 0 "it could not serve here" SHIM_NAMESPACE=no KESTRUNE_SKIP_32BIT=$skip
  no_qemu_asked; added -; verdict "$problem"
done

# Where the emulator is installed: from backports at the address of the entry
# apt reads as Debian's bookworm archive, with its options.
new_case "deb822 entry: backports at its address and with its key, qemu-user alone"
src sources.list.d/debian.sources "$DEB822_MIRROR

$DEB822_SECURITY"
step 0 "installing: qemu-user/bookworm-backports"
log_has "$BACKPORTS_INSTALL"; log_lacks " -t "
added kestrune-bookworm-backports.sources "Types: deb" "URIs: http://mirror.example/debian" \
  "Suites: bookworm-backports" "Components: main" "Signed-By: /usr/share/keyrings/mirror.gpg"
verdict "$problem"
new_case "one-line entry: backports at its address and with its options"
src sources.list "# deb http://commented.example/debian bookworm main
$LIST_MIRROR"
step 0 "installing: qemu-user/bookworm-backports"
log_has "$BACKPORTS_INSTALL"
added kestrune-bookworm-backports.list \
  "deb [arch=amd64 signed-by=/usr/share/keyrings/mirror.gpg] http://mirror2.example/debian bookworm-backports main"
verdict "$problem"
# Entries of bookworm that are not Debian's archive, or whose suite word is
# not "bookworm", or whose address apt gives in another form (no host: as
# scheme:/path), or a stanza of comments only that apt does not count, fetched
# before or not: <file>|<text>, then the entry the backports entry must have
# (the address as it is written).
# Debian's deb822 entry as a row's text (each line ending in \n, then a
# blank line).
DEB822_MIRROR_ROW=$(printf '%s\\n' "$DEB822_MIRROR" | sed 's/$/\\n/' | tr -d '\n')
while IFS='|' read -r name fetch file text want_file want_line; do
  new_case "$name"
  src "$file" "$(printf '%b' "$text")"
  [ "$file" = sources.list.d/debian.sources ] || src sources.list.d/debian.sources "$DEB822_MIRROR"
  [ -z "$fetch" ] || fetched
  step 0 "installing: qemu-user/bookworm-backports"
  log_has "$BACKPORTS_INSTALL"; out_lacks "removed again"
  added "$want_file" "$want_line"
  ! grep -q vendor.example "$root/etc/apt/sources.list.d/$want_file" 2>/dev/null || problem="${problem:+$problem; }the vendor's address copied"
  verdict "$problem"
done <<EOF
a vendor's one-line entry beside Debian's deb822 entry: Debian's address||sources.list.d/vendor.list|$VENDOR_LIST|kestrune-bookworm-backports.sources|URIs: http://mirror.example/debian
a vendor's one-line entry beside Debian's, fetched before: Debian's address|1|sources.list.d/vendor.list|$VENDOR_LIST|kestrune-bookworm-backports.sources|URIs: http://mirror.example/debian
a vendor's entry in sources.list, Debian's in sources.list.d: Debian's address||sources.list|$VENDOR_LIST|kestrune-bookworm-backports.sources|URIs: http://mirror.example/debian
a vendor's entry of component main, read before Debian's: Debian's address||sources.list|deb [signed-by=/etc/apt/keyrings/vendor.asc] https://vendor.example/linux/debian bookworm main|kestrune-bookworm-backports.sources|URIs: http://mirror.example/debian
a vendor's deb822 stanza before Debian's in one file: Debian's stanza|1|sources.list.d/debian.sources|Types: deb\nURIs: https://vendor.example/linux/debian\nSuites: bookworm\nComponents: stable\nSigned-By: /etc/apt/keyrings/vendor.asc\n\n$DEB822_MIRROR_ROW|kestrune-bookworm-backports.sources|Signed-By: /usr/share/keyrings/mirror.gpg
Debian's entry naming its suite oldstable: its address, suite bookworm-backports|1|sources.list|deb [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror2.example/debian oldstable main contrib\ndeb http://mirror2.example/debian oldstable-updates main|kestrune-bookworm-backports.list|deb [signed-by=/usr/share/keyrings/mirror.gpg] http://mirror2.example/debian bookworm-backports main
a local mirror, one-line, file:///: that address as written|1|sources.list|deb [trusted=yes] file:///srv/mirror bookworm main|kestrune-bookworm-backports.list|deb [trusted=yes] file:///srv/mirror bookworm-backports main
a local mirror, deb822, file:/// with a last /: that address as written||sources.list.d/debian.sources|Types: deb\nURIs: file:///srv/mirror/\nSuites: bookworm\nComponents: main\nTrusted: yes|kestrune-bookworm-backports.sources|URIs: file:///srv/mirror/
a cloud image's mirror list, deb822, mirror+file:///: that address as written|1|sources.list.d/debian.sources|Types: deb\nURIs: mirror+file:///etc/apt/mirrors/debian.list\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg|kestrune-bookworm-backports.sources|URIs: mirror+file:///etc/apt/mirrors/debian.list
a mirror list, one-line, mirror+file:///: that address as written||sources.list|deb mirror+file:///etc/apt/mirrors/debian.list bookworm main|kestrune-bookworm-backports.list|deb mirror+file:///etc/apt/mirrors/debian.list bookworm-backports main
a copy, one-line, copy:///: that address as written|1|sources.list|deb [trusted=yes] copy:///media/debian bookworm main|kestrune-bookworm-backports.list|deb [trusted=yes] copy:///media/debian bookworm-backports main
a copy, deb822, copy:///: that address as written||sources.list.d/debian.sources|Types: deb\nURIs: copy:///media/debian\nSuites: bookworm\nComponents: main\nTrusted: yes|kestrune-bookworm-backports.sources|URIs: copy:///media/debian
a stanza of two addresses, a vendor's first, then a local mirror: the mirror's||sources.list.d/debian.sources|Types: deb\nURIs: https://vendor.example/linux/debian file:///srv/mirror\nSuites: bookworm\nComponents: main\nSigned-By: /usr/share/keyrings/mirror.gpg|kestrune-bookworm-backports.sources|URIs: file:///srv/mirror
a stanza of comments only before Debian's stanza: not counted, Debian's copied||sources.list.d/debian.sources|# Debian's archive, as an image's builder wrote it\n# (this stanza holds comments only)\n\n$DEB822_MIRROR_ROW|kestrune-bookworm-backports.sources|URIs: http://mirror.example/debian
Debian's deb822 stanza naming its suite oldstable, never fetched|1|sources.list.d/debian.sources|Types: deb\nURIs: http://mirror2.example/debian\nSuites: oldstable oldstable-updates\nComponents: main\nSigned-By: /usr/share/keyrings/mirror.gpg|kestrune-bookworm-backports.sources|URIs: http://mirror2.example/debian
EOF
new_case "disabled entries are not the machine's: neither as backports nor as its address"
src sources.list "# deb http://commented.example/debian bookworm-backports main
#deb http://commented.example/debian bookworm main"
src sources.list.d/backports.list.disabled "deb http://disabled.example/debian bookworm-backports main"
src sources.list.d/old.sources.save "$(printf '%s\n' "$DEB822_MIRROR" | sed 's/mirror.example/saved.example/; s/bookworm /bookworm-backports bookworm /')"
src sources.list.d/off.sources "Enabled: no
$(printf '%s\n' "$DEB822_MIRROR" | sed 's/mirror.example/off.example/; s/bookworm /bookworm-backports bookworm /')"
src sources.list.d/zz-debian.sources "$DEB822_MIRROR"
step 0 "installing: qemu-user/bookworm-backports"
log_has "$BACKPORTS_INSTALL"
added kestrune-bookworm-backports.sources "URIs: http://mirror.example/debian"
verdict "$problem"
# Every word apt reads as false disables a stanza: one before Debian's (its
# address is not copied), and a backports stanza (it does not count).
for word in no false off without disable No FALSE; do
  new_case "a stanza with 'Enabled: $word' before Debian's: not copied, its backports not counted"
  src sources.list.d/debian.sources "Types: deb
Enabled: $word
URIs: http://mirror2.example/debian
Suites: bookworm bookworm-backports
Components: main

$DEB822_MIRROR"
  step 0 "installing: qemu-user/bookworm-backports"
  log_has "$BACKPORTS_INSTALL"
  added kestrune-bookworm-backports.sources "URIs: http://mirror.example/debian"
  verdict "$problem"
done
for fetch in "" 1; do
  new_case "an active backports entry is used as it is (fetched before: '$fetch')"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  src sources.list.d/backports.list "deb http://mirror.example/debian bookworm-backports main"
  [ -z "$fetch" ] || fetched
  step 0 "installing: qemu-user/bookworm-backports"
  log_has "$BACKPORTS_INSTALL"; added -; verdict "$problem"
done
new_case "an unreadable qemu version counts as too old"
qemu "QEMU emulator, some version"
src sources.list.d/debian.sources "$DEB822_MIRROR"
step 0 "installing: qemu-user/bookworm-backports"
log_has "$BACKPORTS_INSTALL"; verdict "$problem"
new_case "another release: qemu-user 10 from the machine's own archive"
printf 'ID=debian\nVERSION_CODENAME=trixie\n' >"$root/etc/os-release"
src sources.list.d/debian.sources "$(printf '%s\n' "$DEB822_MIRROR" | sed 's/bookworm/trixie/g')"
step 0 "installing: qemu-user " SHIM_PLAN="Inst qemu-user (1:10.0.2+ds-2 Debian:13 [amd64])"
log_has "apt-get -qq install -y --no-install-recommends --no-remove qemu-user"; log_lacks "backports"
added -; verdict "$problem"

# A user who is not root (nobody, where the test runs as root). With sudo, a
# sources file the user cannot read (one holding credentials, say) is passed
# over as apt passes it over, with apt's warning: a vendor's, or Debian's
# own, whose address then cannot be had.
if [ -n "$no_user" ]; then
  echo "left out: the rows as a user who is not root ($no_user)"
else
  new_case "not root, with sudo, a vendor's file unreadable: installed"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  src sources.list.d/vendor.list "$VENDOR_LIST"
  chmod 000 "$root/etc/apt/sources.list.d/vendor.list"
  step_user=1 step 0 "installing: qemu-user/bookworm-backports"
  out_has "vendor.list"; log_has "$BACKPORTS_INSTALL"
  added kestrune-bookworm-backports.sources "URIs: http://mirror.example/debian"
  verdict "$problem"
  for skip in "" 1; do
    skip_outcome "$skip"
    new_case "not root, with sudo, Debian's entry unreadable (skip '$skip'): said, not installed"
    src sources.list.d/debian.sources "$DEB822_MIRROR"
    chmod 000 "$root/etc/apt/sources.list.d/debian.sources"
    step_user=1 step $rc "no active apt entry that apt reads as Debian's bookworm archive" KESTRUNE_SKIP_32BIT=$skip
    out_has "$text"; out_has "apt could not read $root/etc/apt/sources.list.d/debian.sources"
    log_lacks "-qq install"; added -; verdict "$problem"
    # No root and no sudo (the packages installed by an administrator): the
    # step says so, and with the skip the run goes on.
    new_case "not root, no sudo (skip '$skip'): root or sudo needed, nothing changed"
    src sources.list.d/debian.sources "$DEB822_MIRROR"
    step_user=1 step_path="$nosudo" step $rc "needs root or sudo" KESTRUNE_SKIP_32BIT=$skip
    out_has "$text"; out_has "is not root and has no sudo"; [ -n "$skip" ] || out_has "KESTRUNE_SKIP_32BIT=1"
    nothing_changed; added -; verdict "$problem"
  done
fi

# Interrupted while apt fetches from the entry it added: the entry goes again.
for sig in INT TERM; do
  new_case "interrupted ($sig) after adding the entry: removed again"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  fetched
  step_env SHIM_UPDATE_HANG=1
  # Job control: the step in a process group of its own, which gets the
  # signal as a terminal's Ctrl-C or a stopping CI job sends it.
  out=$(set -m; "${step_cmd[@]}" 2>&1 & pid=$!
    for _ in $(seq 100); do [ -s "$root/update-hangs" ] && break; sleep 0.1; done
    kill -"$sig" -- -"$pid"; wait "$pid"; echo "status $?")
  problem=
  [ -s "$root/update-hangs" ] || problem="apt-get update was not reached"
  want=$([ $sig = INT ] && echo 130 || echo 143)
  out_has "status $want"; out_has "removed again"
  added -; log_lacks "-qq install"; verdict "$problem"
done

# Where it cannot be had: a failure, or with the skip asked a warning (and
# the run goes on without the 32-bit programs).
for skip in "" 1; do
  skip_outcome "$skip"
  new_case "apt would pull in qemu-user-binfmt (skip '$skip'): not installed"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  step $rc "would install qemu-user/bookworm-backports only with other changes" KESTRUNE_SKIP_32BIT=$skip SHIM_PLAN="Inst qemu-user-binfmt (1:10.0.2+ds-2 Debian Backports:bookworm-backports [amd64])
Inst qemu-user (1:10.0.2+ds-2 Debian Backports:bookworm-backports [amd64])"
  out_has "$text"; log_lacks "-qq install"; added -; verdict "$problem"
  new_case "apt would have to remove a package (skip '$skip'): not installed"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  step $rc "cannot install qemu-user/bookworm-backports alone" KESTRUNE_SKIP_32BIT=$skip SHIM_PLAN_RC=100
  out_has "$text"; log_lacks "-qq install"; added -; verdict "$problem"
  new_case "the mirror has no bookworm-backports (skip '$skip'): the entry added is removed again"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  fetched
  sed -i '/|bookworm-backports|/d' "$root/archives"
  step $rc "apt-get update fetched no bookworm-backports archive of Debian's" KESTRUNE_SKIP_32BIT=$skip
  out_has "$text"; out_has "removed again"; log_lacks "-qq install"; added -; verdict "$problem"
  new_case "no active bookworm entry to take the address from (skip '$skip')"
  src sources.list "# deb http://commented.example/debian bookworm main"
  step $rc "no active apt entry that apt reads as Debian's bookworm archive" KESTRUNE_SKIP_32BIT=$skip
  out_has "$text"; no_qemu_asked; added -; verdict "$problem"
  new_case "only a vendor's bookworm entry (skip '$skip'): no address of the vendor's taken"
  src sources.list.d/vendor.list "$VENDOR_LIST"
  step $rc "no active apt entry that apt reads as Debian's bookworm archive" KESTRUNE_SKIP_32BIT=$skip
  out_has "$text"; no_qemu_asked; added -; verdict "$problem"
  new_case "another release whose qemu-user is older than 10 (skip '$skip'): not installed"
  printf 'ID=ubuntu\nVERSION_CODENAME=jammy\n' >"$root/etc/os-release"
  step $rc "apt offers qemu-user 1:6.2+dfsg-2ubuntu6 (qemu-user); 10 or later is needed" \
    KESTRUNE_SKIP_32BIT=$skip SHIM_PLAN="Inst qemu-user (1:6.2+dfsg-2ubuntu6 Ubuntu:22.04/jammy [amd64])"
  out_has "$text"; log_lacks "-qq install"; verdict "$problem"
  new_case "the installed qemu gives no version of 10 (skip '$skip')"
  src sources.list.d/debian.sources "$DEB822_MIRROR"
  step $rc "gives no version of 10 or later" KESTRUNE_SKIP_32BIT=$skip SHIM_INSTALLS=garbled
  out_has "$text"; verdict "$problem"
done

# The commands that run the step: copies of them beside stand-ins of the
# install steps and of tools/i386-run.sh that record how they are called; the
# runner, or else cmake, stops the command there.
tree=$work/tree
mkdir -p "$tree/tools"
cp "$here/test.sh" "$here/build.sh" "$here/common.sh" "$here/wine-loader.sh" "$tree/tools/"
for step in install-deps install-qemu; do
  printf '#!/bin/sh\necho "%s.sh $*" >>"%s"\n' $step "$tree/log" >"$tree/tools/$step.sh"
done
printf '#!/bin/sh\necho "i386-run.sh $*" >>"%s"\n' "$tree/log" >"$tree/tools/i386-run.sh"
chmod +x "$tree/tools"/*.sh
entry_case() {
  local name=$1 want=$2 line
  shift 2
  rm -f "$tree/log"
  out=$(env "$@" 2>&1)
  problem=
  while IFS= read -r line; do
    grep -qxF -- "$line" "$tree/log" 2>/dev/null || problem="${problem:+$problem; }not called: $line"
  done <<<"$want"
  [ "$(wc -l <"$tree/log" 2>/dev/null)" = "$(wc -l <<<"$want")" ] || problem="${problem:+$problem; }other calls"
  case_name=$name root=$tree verdict "$problem"
}
for i386 in "" skipped emulated; do
  entry_case "the test command with KESTRUNE_I386='$i386' in the environment: install step, then the runner" \
    "install-deps.sh 
install-qemu.sh 
i386-run.sh bash $tree/tools/test.sh --in-i386-run" KESTRUNE_I386=$i386 bash "$tree/tools/test.sh"
done
entry_case "the build command: install step without the emulator" "install-deps.sh " \
  PATH="$bin:$PATH" bash "$tree/tools/build.sh"

[ $failures -eq 0 ]
