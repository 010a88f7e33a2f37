#!/bin/bash
# Runs COMMAND (plain qemu-arm with a handheld program, for the board's speed
# figure) in a private mount namespace whose /dev is a fresh tmpfs holding
# only null and zero (character devices 1,3 and 1,5) and mem, a sparse 4 GiB
# regular file: a program that maps /dev/mem there reaches no real register.
# All of it goes away with the namespace (tests/support/in_private_mounts.sh).
#
#   stand_in_dev.sh COMMAND [ARG...]
#
# Exit status: COMMAND's; 77 where no private mount namespace can be made.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  [ $# -gt 0 ] || { echo "usage: stand_in_dev.sh COMMAND [ARG...]" >&2; exit 2; }
  here=$(cd "$(dirname "$0")" && pwd)
  exec /bin/bash "$here/../tests/support/in_private_mounts.sh" /bin/bash "$here/$(basename "$0")" --inside "$@"
fi
shift

mount -t tmpfs -o mode=755,size=16m stand-in-dev /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
truncate -s 4G /dev/mem
listing=$(find /dev -mindepth 1 -printf '%y %f\n' | sort | tr '\n' ' ')
if [ "$listing" != "c null c zero f mem " ]; then
  echo "stand_in_dev.sh: /dev holds more than the stand-ins: $listing" >&2
  exit 1
fi
exec "$@"
