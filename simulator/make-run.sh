#!/bin/sh
# make run: the simulator in a window on a fresh copy of the demo card, with
# RUN_DIR as its working folder, so the window's screenshots (F12 or P) land
# there. Without a display it plays demo.script headless instead and says
# where the shots and the stand-in emulator's output went.
#
# The copy is RUN_DIR/card, reset at every run. A run holds it (a lock on
# RUN_DIR/card.lock, whose descriptor the simulator and the emulator it
# starts inherit) until it ends, so a second make run at the same time
# stops and says so instead of resetting the card under the first.
#
#     simulator/make-run.sh BUILD_DIR RUN_DIR
set -eu
mkdir -p "$2"
build=$(cd "$1" && pwd)
run=$(cd "$2" && pwd)
sim=$build/simulator/korvalen-sim
here=$(cd "$(dirname "$0")" && pwd)

exec 9>"$run/card.lock"
if ! flock -n 9; then
    echo "run: $run/card is in use by another make run; end that one first" >&2
    echo "run: (or start $sim without --card: it uses a copy of its own)" >&2
    exit 1
fi

fresh_card() {
    rm -rf "$run/card"
    cp -Rp "$here/card" "$run/card"
}

fresh_card
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
    echo "run: the demo card is in $run/card; screenshots (F12 or P) go to $run/"
    echo "run: $sim --help shows the keys and the options"
    status=0
    (cd "$run" && "$sim" --card "$run/card") || status=$?
    # 4: no window could be opened after all.
    [ "$status" -eq 4 ] || exit "$status"
    echo "run: no window could be opened"
else
    echo "run: no display (\$DISPLAY and \$WAYLAND_DISPLAY are empty)"
fi

echo "run: playing $here/demo.script headless instead"
fresh_card
rm -rf "$run/shots"
status=0
(cd "$run" && "$sim" --card "$run/card" --headless --fast --script "$here/demo.script" \
    --shots "$run/shots" >"$run/stdout.txt") || status=$?
echo "run: shots (the frame after every flip): $run/shots/"
echo "run: standard output (the launcher's command line, then the stand-in emulator's): $run/stdout.txt"
sed 's/^/    /' "$run/stdout.txt"
exit "$status"
