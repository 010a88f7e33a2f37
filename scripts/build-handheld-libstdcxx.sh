#!/usr/bin/env bash
# Builds the C++ standard library for the handheld's programs: libstdc++
# and libsupc++, static, against musl, for the ARM926EJ-S, from the sources
# of Debian's gcc-N-source (N the cross compiler's major version). Debian's
# cross compiler brings a libstdc++ built for glibc, which a static musl
# program can neither compile against (its headers ask for glibc's locale
# types) nor link. The handheld build runs this once for each key
# (cmake/handheld_cxx.cmake) and keeps what it made.
#
#     scripts/build-handheld-libstdcxx.sh TARBALL WORK DEST
#
#   TARBALL  /usr/src/gcc-N/gcc-N.N.N-dfsg.tar.xz
#   WORK     a scratch folder, made afresh and removed when done
#   DEST     the runtime: DEST/include/c++/N/ (with arm-linux-musleabi/),
#            DEST/lib/libstdc++.a and libsupc++.a, and GCC's licence and
#            runtime exception, which cover them
#
# DEST appears complete or not at all: it is put together beside itself
# and renamed at the end. Under make (MAKEFLAGS with a job server) the
# build shares make's job slots; otherwise JOBS (default: the processors,
# at most 8) run at once.
set -euo pipefail

if [ $# -ne 3 ]; then
  echo "usage: scripts/build-handheld-libstdcxx.sh TARBALL WORK DEST" >&2
  exit 2
fi
tarball=$1
work=$2
dest=$3

cc=arm-linux-gnueabi-gcc
cxx=arm-linux-gnueabi-g++
specs=/usr/lib/arm-linux-musleabi/musl-gcc.specs
for tool in $cc $cxx arm-linux-gnueabi-ar arm-linux-gnueabi-ranlib arm-linux-gnueabi-nm; do
  command -v "$tool" >/dev/null || { echo "build-handheld-libstdcxx: no $tool (apt-get install g++-arm-linux-gnueabi)" >&2; exit 1; }
done
[ -f "$specs" ] || { echo "build-handheld-libstdcxx: no musl for armel ($specs; apt-get install musl-dev:armel)" >&2; exit 1; }
[ -f "$tarball" ] || { echo "build-handheld-libstdcxx: no GCC sources at $tarball (apt-get install gcc-N-source)" >&2; exit 1; }

# The folder inside the tarball (gcc-12.2.0) names the version; it must be
# the cross compiler's, whose headers and built-ins the library's match.
version=$(basename "$tarball" | sed -n 's/^gcc-\([0-9][0-9.]*\)-dfsg\.tar\.xz$/\1/p')
[ -n "$version" ] || { echo "build-handheld-libstdcxx: $tarball is not a gcc-VERSION-dfsg.tar.xz" >&2; exit 1; }
major=${version%%.*}
compiler_major=$($cxx -dumpversion | cut -d. -f1)
if [ "$major" != "$compiler_major" ]; then
  echo "build-handheld-libstdcxx: $tarball is GCC $version, $cxx is GCC $compiler_major" >&2
  exit 1
fi

rm -rf "$work"
mkdir -p "$work"
trap 'rm -rf "$work"' EXIT
work=$(cd "$work" && pwd)

# Only what libstdc++'s configure and build read: the library, libgcc's
# thread headers, libiberty's demangler, the shared autoconf files. Its
# tests and its manual stay packed (configure wants their makefiles).
top=gcc-$version
members=(libstdc++-v3 libgcc config include libiberty gcc/BASE-VER gcc/DATESTAMP gcc/DEV-PHASE
         config.guess config.sub config.rpath config-ml.in install-sh ltmain.sh missing mkinstalldirs
         compile depcomp test-driver move-if-change ar-lib
         libtool.m4 ltoptions.m4 ltsugar.m4 ltversion.m4 lt~obsolete.m4 ltgcc.m4 COPYING3 COPYING.RUNTIME)
tar -xJf "$tarball" -C "$work" \
  --exclude="$top/libstdc++-v3/testsuite/*/*" \
  --exclude="$top/libstdc++-v3/doc/html" --exclude="$top/libstdc++-v3/doc/xml" \
  --exclude="$top/libstdc++-v3/doc/doxygen" \
  "${members[@]/#/$top/}"

# musl's headers lean on the kernel's (<linux/futex.h>, <asm/...>): the
# cross toolchain's kernel headers, and nothing else of its C library.
mkdir -p "$work/kernel-include"
for dir in linux asm asm-generic; do
  ln -s "/usr/arm-linux-gnueabi/include/$dir" "$work/kernel-include/$dir"
done

# In a whole GCC build, libgcc's build folder (beside libstdc++'s) holds
# the thread model's header as gthr-default.h; libstdc++'s configure looks
# for it there, and without it builds no threads (no std::thread, no
# std::mutex). The model is POSIX threads, musl's pthreads.
mkdir -p "$work/libgcc"
cp "$work/$top/libgcc/gthr-posix.h" "$work/libgcc/gthr-default.h"

# The handheld's processor and musl, as korvalen-handheld.cmake sets them;
# -nostdinc++ keeps the glibc build's C++ headers out. No folder of this
# machine in the archives' debug information.
target="-specs=$specs -mcpu=arm926ej-s -marm -mfloat-abi=soft -idirafter $work/kernel-include"
optimize="-O2 -g -ffile-prefix-map=$work/$top=$top -ffile-prefix-map=$work/build=build"
mkdir -p "$work/build" "$work/stage"
cd "$work/build"
# This machine's triplet from GCC's own script: a machine set up for the
# handheld alone has no compiler of its own to ask.
if ! "../$top/libstdc++-v3/configure" --host=arm-linux-musleabi --build="$("../$top/config.guess")" \
    --prefix=/usr --with-gxx-include-dir="/usr/include/c++/$major" \
    --disable-shared --disable-multilib --disable-nls --disable-libstdcxx-pch \
    --enable-threads=posix --enable-clocale=generic \
    CC="$cc $target" CXX="$cxx $target -nostdinc++" \
    AR=arm-linux-gnueabi-ar RANLIB=arm-linux-gnueabi-ranlib NM=arm-linux-gnueabi-nm \
    CFLAGS="$optimize" CXXFLAGS="$optimize" >configure.log 2>&1; then
  tail -40 configure.log >&2
  echo "build-handheld-libstdcxx: libstdc++'s configure failed" >&2
  exit 1
fi

jobs=()
case " ${MAKEFLAGS:-} " in
  *jobserver*) ;;
  *) jobs=(-j "${JOBS:-$(n=$(nproc); echo $((n > 8 ? 8 : n)))}") ;;
esac
if ! ${MAKE:-make} "${jobs[@]}" >build.log 2>&1 || ! ${MAKE:-make} install DESTDIR="$work/stage" >>build.log 2>&1; then
  tail -40 build.log >&2
  echo "build-handheld-libstdcxx: libstdc++'s build failed" >&2
  exit 1
fi

# What a program needs: the headers and the two archives (libstdc++fs.a,
# the filesystem TS of old, is in libstdc++.a now; the libtool files and
# gdb's printers name the staging folder).
part=$dest.part
rm -rf "$part"
mkdir -p "$part/lib" "$part/include/c++"
cp -a "$work/stage/usr/include/c++/$major" "$part/include/c++/$major"
cp "$work/stage/usr/lib/libstdc++.a" "$work/stage/usr/lib/libsupc++.a" "$part/lib/"
cp "$work/$top/COPYING3" "$work/$top/COPYING.RUNTIME" "$part/"
echo "$version" >"$part/gcc-version"
rm -rf "$dest"
mv "$part" "$dest"
