#!/bin/bash
# Installs the Debian packages the build and the tests need, when missing.
# Works as root or through sudo; does nothing when everything is present.
set -euo pipefail

PACKAGES=(
  cmake make g++ python3 git
  clang llvm libclang-rt-14-dev
  googletest
  gcc-mingw-w64-i686-posix g++-mingw-w64-i686-posix
  gcc-mingw-w64-x86-64-posix g++-mingw-w64-x86-64-posix
  binutils-mingw-w64-i686 binutils-mingw-w64-x86-64
  wine wine64 wine32:i386
  qt6-base-dev qt6-base-dev-tools qtbase5-dev qtbase5-dev-tools libgl-dev
  libiberty-dev
  xvfb xauth
)

if [ "$(id -u)" -eq 0 ]; then SUDO=(); else SUDO=(sudo); fi

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
export DEBIAN_FRONTEND=noninteractive
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  if ! dpkg --print-foreign-architectures | grep -qx i386; then
    "${SUDO[@]}" dpkg --add-architecture i386
  fi
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Where the kernel runs no 32-bit programs, the 32-bit Windows programs run
# through qemu's i386 user-mode emulator (tools/i386-run.sh). It must be 10 or
# later: older ones ignore MAP_FIXED_NOREPLACE, and wine's address-space
# reservation then costs close to a minute of CPU at every 32-bit start. On
# bookworm that is the backports' qemu-user (its binaries are static; the
# binfmt package it recommends is not wanted: the registration is made in a
# namespace of the tests' own).
. "$(dirname "${BASH_SOURCE[0]}")/wine-loader.sh"
qemu_major() {
  [ -x /usr/bin/qemu-i386 ] || { echo 0; return; }
  /usr/bin/qemu-i386 --version | sed -n '1s/^qemu-i386 version \([0-9]*\).*/\1/p'
}
if [ "$(wine32_state)" = refused ] && [ "$(qemu_major)" -lt 10 ]; then
  . /etc/os-release
  release=()
  if [ "${VERSION_CODENAME:-}" = bookworm ]; then
    if ! grep -rqs '^[^#]*bookworm-backports' /etc/apt/sources.list /etc/apt/sources.list.d/; then
      echo "adding Debian's bookworm-backports for qemu-user"
      printf '%s\n' "Types: deb" "URIs: http://deb.debian.org/debian" "Suites: bookworm-backports" \
        "Components: main" "Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg" |
        "${SUDO[@]}" tee /etc/apt/sources.list.d/bookworm-backports.sources >/dev/null
    fi
    release=(-t bookworm-backports)
  fi
  echo "installing: qemu-user ${release[*]} (this kernel runs no 32-bit programs)"
  "${SUDO[@]}" apt-get update -qq
  "${SUDO[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
    "${release[@]}" qemu-user
  if [ "$(qemu_major)" -lt 10 ]; then
    echo "install-deps.sh: qemu-user $(qemu_major) was installed; 10 or later is needed" >&2
    exit 1
  fi
fi
