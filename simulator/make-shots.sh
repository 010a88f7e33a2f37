#!/bin/sh
# make shots: the README's pictures, made by headless runs of the simulator
# on the demo card and on an empty card, so they always show what the code
# draws now. Each script ends on the screen it shoots, so each run ends with
# status 3 (the script ran out while the launcher still runs).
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

shoot() {
    name=$1 card=$2
    shift 2
    printf '%s\n' "$@" "shot $out/$name.png" >"$work/$name.script"
    status=0
    "$sim" --card "$card" --headless --fast --script "$work/$name.script" >"$work/$name.out" 2>&1 || status=$?
    if [ "$status" -ne 3 ]; then
        cat "$work/$name.out" >&2
        echo "shots: $name: the simulator ended with status $status, not 3" >&2
        exit 1
    fi
    echo "shots: $out/$name.png"
}

shoot game-list "$work/card" "press down" "press down"
shoot options "$work/card" "press down" "press down" "press a" "press down" "press r"
shoot empty-card "$work/empty"
