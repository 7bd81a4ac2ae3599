#!/usr/bin/env bash
# Installs what the build and the tests need, when it is missing. Safe to run
# again; does nothing when everything is there.
#
# The stubs are static programs against musl: musl-tools and musl-dev for
# x86-64; for each other Linux processor its architecture's musl-dev:ARCH
# (the architecture added to dpkg first) and its cross compiler
# (g++-aarch64-linux-gnu, g++-arm-linux-gnueabihf, g++-arm-linux-gnueabi,
# g++-i686-linux-gnu, g++-powerpc64le-linux-gnu, g++-s390x-linux-gnu), and
# qemu-user to run its tests (and qemu-user-static, whose emulator runs it
# alone in an empty root). The
# Windows stub is cross-built with g++-mingw-w64-x86-64 and tested under
# wine64. The DOS stub is built by g++ itself and tested in dosbox, with
# helpers assembled by nasm. tzdata holds the zones the tests of local time
# use.
set -euo pipefail

need=()
have() { command -v "$1" >/dev/null 2>&1; }
pkg_installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }

have cmake || need+=(cmake)
have g++ || need+=(g++)
have make || need+=(make)
for p in libgtest-dev libgmock-dev libbenchmark-dev ncompress gzip dpkg-dev man-db groff-base file \
         musl-tools musl-dev g++-aarch64-linux-gnu g++-arm-linux-gnueabihf g++-arm-linux-gnueabi \
         g++-i686-linux-gnu g++-powerpc64le-linux-gnu g++-s390x-linux-gnu \
         qemu-user qemu-user-static tzdata binutils \
         g++-mingw-w64-x86-64 wine64 dosbox nasm; do
  pkg_installed "$p" || need+=("$p")
done
add_archs=()
for arch in arm64 armhf armel i386 ppc64el s390x; do
  if ! pkg_installed "musl-dev:$arch"; then
    need+=("musl-dev:$arch")
    dpkg --print-foreign-architectures | grep -qx "$arch" || add_archs+=("$arch")
  fi
done

if [ ${#need[@]} -gt 0 ]; then
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing packages: ${need[*]} (run as root, or install them)" >&2
    exit 1
  fi
  echo "setup: installing ${need[*]}"
  export DEBIAN_FRONTEND=noninteractive
  for arch in "${add_archs[@]}"; do
    dpkg --add-architecture "$arch"
  done
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${need[@]}" >/dev/null
fi
