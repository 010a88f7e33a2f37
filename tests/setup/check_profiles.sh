#!/bin/bash
# Runs scripts/setup.sh with stand-ins for the Debian tools and checks what
# it would install, and whether it adds the armel architecture, per profile.
#
#     check_profiles.sh SETUP_SH
set -u
setup=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fake=$work/bin
mkdir "$fake"

# FAKE_INSTALLED: the packages that count as installed; FAKE_UID: id -u;
# FAKE_ARCHS: the foreign architectures dpkg already has. Calls go to $LOG.
cat >"$fake/dpkg-query" <<'TOOL'
#!/bin/bash
for p in $FAKE_INSTALLED; do [ "$p" = "${!#}" ] && { printf 'install ok installed'; exit 0; }; done
exit 1
TOOL
cat >"$fake/id" <<'TOOL'
#!/bin/bash
echo "$FAKE_UID"
TOOL
cat >"$fake/dpkg" <<'TOOL'
#!/bin/bash
case $1 in
  --print-foreign-architectures) [ -n "$FAKE_ARCHS" ] && echo "$FAKE_ARCHS"; exit 0 ;;
  *) echo "dpkg $*" >>"$LOG" ;;
esac
TOOL
cat >"$fake/apt-get" <<'TOOL'
#!/bin/bash
echo "apt-get $*" >>"$LOG"
TOOL
chmod +x "$fake"/*

failed=0
# shellcheck source=expect_log.sh
. "$(dirname "$0")/expect_log.sh"
# case NAME UID INSTALLED ARCHS STATUS PATTERN... : runs the profile given
# in NAME's first word; each PATTERN is "+regex" (must appear in the calls
# and messages) or "-regex" (must not).
case_() {
  local name=$1 uid=$2 installed=$3 archs=$4 want=$5
  shift 5
  local profile=${name%%[ ,]*}
  : >"$work/log"
  local status=0
  if [ "$profile" = default ]; then
    FAKE_UID=$uid FAKE_INSTALLED=$installed FAKE_ARCHS=$archs LOG=$work/log PATH="$fake:$PATH" \
      bash "$setup" >>"$work/log" 2>&1 || status=$?
  else
    FAKE_UID=$uid FAKE_INSTALLED=$installed FAKE_ARCHS=$archs LOG=$work/log PATH="$fake:$PATH" \
      bash "$setup" "$profile" >>"$work/log" 2>&1 || status=$?
  fi
  expect_log "$name" "$status" "$want" "$work/log" "$@"
}

sim_list='cmake make g\+\+ libsdl2-dev libpng-dev libgif-dev'
everything="cmake make g++ libsdl2-dev libpng-dev libgif-dev g++-arm-linux-gnueabi gcc-12-source xz-utils libdw-dev libelf-dev
  doxygen help2man man-db python3 git clang
  libclang-rt-14-dev file pkgconf googletest libbenchmark-dev valgrind qemu-user gdb-multiarch xvfb xauth x11-utils
  imagemagick python3-pil pulseaudio pulseaudio-utils alsa-oss zip unzip musl-dev:armel"

case_ "sim, as root on a fresh machine" 0 "" "" 0 \
  "+^apt-get install -y -q --no-install-recommends $sim_list\$" "-add-architecture" "-arm|musl|googletest|zip|libdw"
case_ "sim, as root, all but SDL2 there" 0 "cmake make g++ libpng-dev libgif-dev" "" 0 \
  "+^apt-get install -y -q --no-install-recommends libsdl2-dev\$" "-add-architecture"
case_ "sim, as a user on a fresh machine" 1000 "" "" 1 \
  "+missing Debian packages: $sim_list\$" "+as root: apt-get update; apt-get install $sim_list\)" \
  "-add-architecture" "-^apt-get"
case_ "sim, with everything there" 0 "$everything" "" 0 "-apt-get|dpkg "
case_ "package, as root on a fresh machine" 0 "" "" 0 \
  "+^dpkg --add-architecture armel\$" \
  "+^apt-get install .*cmake make g\+\+-arm-linux-gnueabi gcc-12-source xz-utils zip musl-dev:armel\$" "-libsdl2|googletest"
case_ "all, as root on a fresh machine" 0 "" "" 0 \
  "+^dpkg --add-architecture armel\$" "+^apt-get install .* zip unzip musl-dev:armel\$" \
  "+ googletest " "+ libsdl2-dev " "+ qemu-user " "+ python3 git " "+ libdw-dev libelf-dev " \
  "+ doxygen help2man man-db "
case_ "all, with everything there" 0 "$everything" "" 0 "-apt-get|dpkg |missing"
case_ "docs, as root on a fresh machine" 0 "" "" 0 \
  "+^apt-get install -y -q --no-install-recommends $sim_list python3 doxygen help2man man-db\$" \
  "-add-architecture" "-arm|musl|googletest|zip"
case_ "docs, with everything there" 0 "$everything" "" 0 "-apt-get|dpkg |missing"
case_ "default, as root on a fresh machine" 0 "" "" 0 \
  "+^dpkg --add-architecture armel\$" "+^apt-get install .* zip unzip musl-dev:armel\$"
case_ "all, as root, armel there already" 0 "" "armel" 0 "-add-architecture" "+musl-dev:armel"
case_ "all, as root, only native packages missing" 0 "musl-dev:armel" "" 0 \
  "-add-architecture" "-musl" "+ googletest "
case_ "all, as a user on a fresh machine" 1000 "" "" 1 \
  "+as root: dpkg --add-architecture armel; apt-get update; apt-get install " "-^apt-get"
case_ "fresh, as root on a fresh machine" 0 "" "" 0 \
  "+^apt-get install -y -q --no-install-recommends debootstrap\$" "-add-architecture"
case_ "fresh, as a user with debootstrap there" 1000 "debootstrap" "" 0 "-apt-get|dpkg |missing"
case_ "bogus profile" 0 "" "" 2 "+usage: " "-apt-get|dpkg "
exit $failed
