#!/bin/sh
# make shots: the README's pictures, made by headless runs of the simulator
# on the demo card and on an empty card, so they always show what the code
# draws now, and docs/tour.gif, the demo script's tour as an animated GIF.
# Each picture's script ends on the screen it shoots, so its run ends with
# status 3 (the script ran out while the launcher still runs); the tour ends
# in the stand-in emulator, whose status is 0.
#
#     simulator/make-shots.sh BUILD_DIR WORK_DIR OUT_DIR
set -eu
build=$1
work=$2
out=$3
sim=$build/simulator/korvalen-sim
here=$(dirname "$0")

rm -rf "$work"
mkdir -p "$work/empty/isos" "$work/empty/exec" "$work/empty/conf" "$work/empty/save" "$out"
cp -Rp "$here/card" "$work/card"
out=$(cd "$out" && pwd)

# run NAME WANTED_STATUS SIMULATOR_ARGUMENTS...
run() {
    name=$1 wanted=$2
    shift 2
    status=0
    "$sim" --headless --fast "$@" >"$work/$name.out" 2>&1 || status=$?
    if [ "$status" -ne "$wanted" ]; then
        cat "$work/$name.out" >&2
        echo "shots: $name: the simulator ended with status $status, not $wanted" >&2
        exit 1
    fi
}

shoot() {
    name=$1 card=$2
    shift 2
    printf '%s\n' "$@" "shot $out/$name.png" >"$work/$name.script"
    run "$name" 3 --card "$card" --script "$work/$name.script"
    echo "shots: $out/$name.png"
}

shoot game-list "$work/card" "press down" "press down"
shoot options "$work/card" "press down" "press down" "press a" "press down" "press r"
shoot empty-card "$work/empty"

cp -Rp "$here/card" "$work/tour-card"
run tour 0 --card "$work/tour-card" --script "$here/demo.script" --record "$out/tour.gif"
echo "shots: $out/tour.gif"
