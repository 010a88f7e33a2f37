#!/usr/bin/env bash
# Makes sure this machine has every Debian package the builds and tests use.
# As root it installs what is missing; otherwise it names the packages and stops.
set -euo pipefail

# Native packages, by the dpkg name that proves they are installed.
native=(
  cmake make g++ clang libclang-rt-14-dev file
  googletest libbenchmark-dev valgrind
  g++-arm-linux-gnueabi qemu-user
  libpng-dev libsdl2-dev
  xvfb xauth x11-utils imagemagick python3-pil
  pulseaudio pulseaudio-utils alsa-oss
)
# The handheld programs link musl statically; Debian has it for armel.
foreign=(musl-dev:armel)

missing=()
for p in "${native[@]}" "${foreign[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  echo "setup: missing Debian packages: ${missing[*]}" >&2
  echo "setup: install them (as root: dpkg --add-architecture armel; apt-get update; apt-get install ${missing[*]})" >&2
  exit 1
fi

echo "setup: installing ${missing[*]}" >&2
if ! dpkg --print-foreign-architectures | grep -qx armel; then
  dpkg --add-architecture armel
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
