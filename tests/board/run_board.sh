#!/bin/bash
# One run of the shipped korvalen.gpe on the board, in a private mount
# namespace of its own (tests/support/in_private_mounts.sh: also where / is
# not a mount point):
#   - /dev is a fresh tmpfs holding only null and zero (character devices 1,3
#     and 1,5) and regular files: mem (sparse, 4 GiB: the board's physical
#     memory), dsp, mixer and fb0;
#   - /usr is an overlay whose upper layer lies on a tmpfs mounted on STAGE,
#     so that the system menu stands at /usr/gp2x/gp2xmenu without a change
#     to the host's /usr.
# All of it goes away with the namespace. The program runs in CARD under
# qemu-arm as the handheld's ARM926 with its kernel release, with the bus
# tap (which writes its bus log to BUS_LOG, and with PROFILE its raw profile
# there), and with -strace into STRACE_LOG; the board powers the registers
# on from POWER_ON.
#
#   run_board.sh BOARD TAP GPE CARD MENU STAGE SCRIPT PAGES STRACE_LOG POWER_ON BUS_LOG [PROFILE]
#
# Exit status: the board's (the program's; see korvalen-board); 77 where no
# private mount namespace can be made.
set -euo pipefail

if [ "${1:-}" != --inside ]; then
  here=$(cd "$(dirname "$0")" && pwd)
  exec /bin/bash "$here/../support/in_private_mounts.sh" /bin/bash "$here/$(basename "$0")" --inside "$@"
fi
shift
board=$1 tap=$2 gpe=$3 card=$4 menu=$5 stage=$6 script=$7 pages=$8 strace_log=$9 power_on=${10} bus_log=${11}
profile=${12:-}
tap_args="mem=/dev/mem,log=$bus_log"
if [ -n "$profile" ]; then
  # qemu splits the plugin's arguments at commas.
  case $profile in *,*) echo "run_board.sh: a profile path with a comma: $profile" >&2; exit 2 ;; esac
  tap_args="$tap_args,profile=$profile"
fi

mount -t tmpfs -o mode=700,size=64m board-stage "$stage"
mkdir "$stage/upper" "$stage/work"
mount -t overlay board-usr -o "lowerdir=/usr,upperdir=$stage/upper,workdir=$stage/work" /usr
mkdir /usr/gp2x
cp "$menu" /usr/gp2x/gp2xmenu

mount -t tmpfs -o mode=755,size=64m board-dev /dev
mknod -m 666 /dev/null c 1 3
mknod -m 666 /dev/zero c 1 5
truncate -s 4G /dev/mem
: >/dev/dsp
: >/dev/mixer
: >/dev/fb0
# Nothing else: no real device but null and zero can be reached.
listing=$(find /dev -mindepth 1 -printf '%y %f\n' | sort | tr '\n' ' ')
if [ "$listing" != "c null c zero f dsp f fb0 f mem f mixer " ]; then
  echo "run_board.sh: /dev holds more than the stand-ins: $listing" >&2
  exit 1
fi

cd "$card"
exec "$board" --mem /dev/mem --script "$script" --pages "$pages" --power-on "$power_on" --bus-log "$bus_log" -- \
  qemu-arm -cpu arm926 -r 2.6.24 -plugin "$tap,$tap_args" -strace -D "$strace_log" "$gpe"
