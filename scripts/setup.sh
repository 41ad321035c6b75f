#!/usr/bin/env bash
# Installs, on a Debian machine as root, every package that the build, the
# tests and the installer scenario need, and only those that are missing.
# Quick when everything is present: it asks dpkg first and touches apt only
# when something must be installed.
set -euo pipefail

packages=(
  cmake ninja-build g++ clang libclang-rt-14-dev clang-format
  libgtest-dev googletest
  g++-mingw-w64-i686-posix mingw-w64-i686-dev
  wine wine64 wine32:i386
  xvfb x11-apps x11-utils imagemagick
  icoutils libxml2-utils
  nsis
  # bench/: Google Benchmark, inih (the reference parser) and jq;
  # 7z opens the sample installer to check the programs it carries.
  libbenchmark-dev libinih-dev jq p7zip-full
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing packages: ${missing[*]}; run this script as root" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q
apt-get install -y -q --no-install-recommends "${missing[@]}"
