#!/usr/bin/env bash
# Makes sure this machine has the Debian packages that one kind of work needs.
# As root it installs what is missing; otherwise it names the packages and stops.
#
#     scripts/setup.sh [PROFILE]
#
#   sim      the simulator, for make run and make shots: a compiler, CMake,
#            SDL2, libpng and giflib
#   package  the SD-card package, for make package: the ARM cross compiler,
#            musl for armel (the one profile besides all that adds the armel
#            architecture), GCC's sources for the C++ library and zip
#   docs     the API reference and the manual pages, for make docs: the
#            simulator's packages, Python, Doxygen, help2man and man
#   all      every build and test, for make test and make fuzz (the default)
#   fresh    debootstrap, for scripts/fresh-machine.sh
set -euo pipefail

sim=(cmake make g++ libsdl2-dev libpng-dev libgif-dev)
# The handheld programs link musl statically; Debian has it for armel. Their
# C++ library is built against it from the GCC sources of the cross
# compiler's version (12 in Debian 12), unpacked with xz.
handheld=(g++-arm-linux-gnueabi gcc-12-source xz-utils)
handheld_foreign=(musl-dev:armel)
# The board (korvalen-board) reads the programs it runs with elfutils, to
# name functions and source lines.
board=(libdw-dev libelf-dev)
# The prefix's documentation: the reference from the headers (Doxygen, with
# a filter in Python), the programs' manual pages from their --help
# (help2man), and man to read them from the prefix (man -l).
docs=(python3 doxygen help2man man-db)
# Everything else the builds and tests call: the fuzz and sanitizer builds,
# GoogleTest and Google Benchmark (with valgrind, whose callgrind counts the
# benchmarks' instructions where the kernel has no counter and whose
# callgrind_annotate reads the board's profile in its test), qemu for the
# handheld build's tests, the window test's X server, the image and sound
# checks, the package test, pkg-config for the programs built against the
# installed library, gdb for ARM (the debugging session on the board), and
# what a minimal Debian root lacks: Python (the script-driven tests) and git
# (the version the command line shows).
tests=(
  python3 git
  clang libclang-rt-14-dev file pkgconf
  googletest libbenchmark-dev valgrind
  qemu-user gdb-multiarch
  xvfb xauth x11-utils imagemagick python3-pil
  pulseaudio pulseaudio-utils alsa-oss
  zip unzip
)

profile=${1:-all}
case $profile in
  sim)
    native=("${sim[@]}")
    foreign=()
    ;;
  package)
    native=(cmake make "${handheld[@]}" zip)
    foreign=("${handheld_foreign[@]}")
    ;;
  docs)
    native=("${sim[@]}" "${docs[@]}")
    foreign=()
    ;;
  all)
    native=("${sim[@]}" "${handheld[@]}" "${board[@]}" "${docs[@]}" "${tests[@]}")
    foreign=("${handheld_foreign[@]}")
    ;;
  fresh)
    native=(debootstrap)
    foreign=()
    ;;
  *)
    echo "usage: scripts/setup.sh [sim|package|docs|all|fresh]" >&2
    exit 2
    ;;
esac

# By the dpkg name that proves a package is installed.
installed() {
  dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'
}

missing=()
missing_foreign=()
for p in "${native[@]}"; do
  installed "$p" || missing+=("$p")
done
for p in "${foreign[@]}"; do
  installed "$p" || missing_foreign+=("$p")
done
all_missing=("${missing[@]}" "${missing_foreign[@]}")

if [ ${#all_missing[@]} -eq 0 ]; then
  exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
  steps="apt-get update; apt-get install ${all_missing[*]}"
  if [ ${#missing_foreign[@]} -gt 0 ]; then
    steps="dpkg --add-architecture armel; $steps"
  fi
  echo "setup: missing Debian packages: ${all_missing[*]}" >&2
  echo "setup: install them (as root: $steps)" >&2
  exit 1
fi

echo "setup: installing ${all_missing[*]}" >&2
# Only a foreign package that is actually missing brings in its architecture.
if [ ${#missing_foreign[@]} -gt 0 ] && ! dpkg --print-foreign-architectures | grep -qx armel; then
  dpkg --add-architecture armel
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -q >/dev/null
apt-get install -y -q --no-install-recommends "${all_missing[@]}" >/dev/null
