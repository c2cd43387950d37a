#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the benchmarks need.
# Safe to run again: apt-get skips what is already installed.
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config git ca-certificates
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libpcre2-dev libcurl4-openssl-dev libsodium-dev libbrotli-dev
  libsecret-1-dev gnome-keyring dbus dbus-bin
  libgtk-3-dev libwebkit2gtk-4.1-dev libidn2-dev libzip-dev
  libcpp-httplib-dev libssl-dev openssl libtomlplusplus-dev
  minisign xvfb xauth chromium chromium-driver
)
# The Windows build (CALVEDO_WINDOWS_BUILD=1): the mingw-w64 toolchain, wine to run its tests, Debian's
# mingw zlib, and what building the other libraries from Debian's source packages takes.
if [ "${CALVEDO_WINDOWS_BUILD:-0}" = 1 ]; then
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools wine64 wine libz-mingw-w64-dev
    autoconf automake libtool dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  echo "setup: all packages present"
  exit 0
fi

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
