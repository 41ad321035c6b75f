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
  # The code-page tests run Wine in German, Russian and Japanese locales.
  locales
  # bench/: Google Benchmark, inih (the reference parser) and jq;
  # 7z opens the sample installer to check the programs it carries.
  libbenchmark-dev libinih-dev jq p7zip-full
)

# The Unix locales that the code-page tests start Wine in: Wine takes its
# ANSI and OEM code pages from the locale (1252/850, 1251/866, 932).
locales=(de_DE.UTF-8 ru_RU.UTF-8 ja_JP.UTF-8)

# Generates those of the locales that are missing (after the packages,
# since the locales package brings locale-gen).
generate_locales() {
  local want=() l
  for l in "${locales[@]}"; do
    if ! locale -a 2>/dev/null | grep -qix "${l%%.*}.utf8"; then
      want+=("$l")
    fi
  done
  [ ${#want[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -ne 0 ]; then
    echo "setup: missing locales: ${want[*]}; run this script as root" >&2
    return 1
  fi
  echo "setup: generating the locales ${want[*]}"
  for l in "${want[@]}"; do
    if grep -q "^# *$l UTF-8" /etc/locale.gen; then
      sed -i "s/^# *$l UTF-8/$l UTF-8/" /etc/locale.gen
    elif ! grep -q "^$l UTF-8" /etc/locale.gen; then
      echo "$l UTF-8" >>/etc/locale.gen
    fi
  done
  locale-gen >/dev/null
}

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  generate_locales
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
generate_locales
