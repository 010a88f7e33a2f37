#!/bin/bash
# Streams through PulseAudio's OSS layer and checks what the sink heard.
# Usage: run_pulse_test.sh PATH/TO/oss_stream
# Exit 0: passed; 1: failed; 77: skipped because no PulseAudio daemon can run
# on this machine (not installed, or it refuses to start).
set -u
program=$1
dsp_layer=/usr/lib/x86_64-linux-gnu/pulseaudio/libpulsedsp.so

skip() { echo "SKIP: $*"; exit 77; }
fail() { echo "FAIL: $*"; [ -f "$work/daemon.log" ] && tail -20 "$work/daemon.log"; exit 1; }

command -v pulseaudio >/dev/null || skip "pulseaudio is not installed"
command -v parec >/dev/null || skip "parec is not installed"
command -v pactl >/dev/null || skip "pactl is not installed"
[ -f "$dsp_layer" ] || skip "$dsp_layer is missing"

work=$(mktemp -d /tmp/korvalen-oss.XXXXXX)
daemon=
recorder=
cleanup() {
    [ -n "$recorder" ] && kill "$recorder" 2>/dev/null
    [ -n "$daemon" ] && kill "$daemon" 2>/dev/null
    wait 2>/dev/null
    [ -n "${KORVALEN_KEEP_OSS:-}" ] || rm -rf "$work"
}
trap cleanup EXIT

# A daemon of our own: its own runtime folder, home and socket, no session.
export HOME=$work/home XDG_RUNTIME_DIR=$work/run PULSE_RUNTIME_PATH=$work/run/pulse
export PULSE_SERVER=unix:$work/socket
unset DISPLAY DBUS_SESSION_BUS_ADDRESS
mkdir -p "$HOME" "$PULSE_RUNTIME_PATH" && chmod 700 "$XDG_RUNTIME_DIR"

pulseaudio --daemonize=no --exit-idle-time=-1 --system=false -n --use-pid-file=no \
    --disallow-exit --log-target=stderr \
    --load="module-null-sink sink_name=mono rate=22050 channels=1 format=s16le" \
    --load="module-null-sink sink_name=stereo rate=22050 channels=2 format=s16le" \
    --load="module-native-protocol-unix socket=$work/socket auth-anonymous=1" \
    >"$work/daemon.log" 2>&1 &
daemon=$!
for _ in $(seq 100); do
    pactl info >/dev/null 2>&1 && break
    kill -0 "$daemon" 2>/dev/null || break
    sleep 0.1
done
pactl info >/dev/null 2>&1 || { tail -5 "$work/daemon.log"; skip "the PulseAudio daemon did not start"; }

# One stream: record the sink's monitor while the program plays, then look
# for the converted signal in the recording.
run_stream() {
    local rate=$1 stereo=$2 sink=$3 channels=$4
    local capture=$work/capture-$rate-$stereo.raw expected=$work/expected-$rate-$stereo.raw
    parec --device="$sink.monitor" --format=s16le --rate=22050 --channels="$channels" --raw \
        --latency-msec=20 >"$capture" 2>>"$work/parec.log" &
    recorder=$!
    sleep 0.5
    PULSE_SINK=$sink LD_PRELOAD=$dsp_layer timeout 60 "$program" stream "$rate" "$stereo" "$expected" \
        >"$work/stream.log" 2>&1
    local status=$?
    sleep 0.5
    kill "$recorder"; wait "$recorder" 2>/dev/null; recorder=
    cat "$work/stream.log"
    [ $status -eq 0 ] || fail "stream $rate Hz stereo=$stereo: a request was refused or the program failed ($status)"
    # The stream's own channel and rate requests report a refusal only as a message.
    ! grep -q '^Error in ' "$work/stream.log" || fail "stream $rate Hz stereo=$stereo: the stream's set-up was refused"
    "$program" find "$expected" "$capture" || fail "stream $rate Hz stereo=$stereo: the sink did not hear the converted signal"
}

run_stream 11025 0 mono 1
run_stream 15000 1 stereo 2
run_stream 22050 0 mono 1
run_stream 11025 1 stereo 2

# The mixer: start-up's PCM level 80/80 becomes the sink's volume.
level_of_sink() { pactl get-sink-volume "$1" | grep -o '[0-9]*%' | head -1; }
PULSE_SINK=mono LD_PRELOAD=$dsp_layer timeout 60 "$program" mixer 0x5050 || fail "the mixer request was refused"
volume=$(level_of_sink mono)
echo "mono sink volume after 0x5050: $volume"
[ "$volume" = "80%" ] || fail "the sink's volume is $volume, not 80%"
PULSE_SINK=mono LD_PRELOAD=$dsp_layer timeout 60 "$program" mixer 0x2828 || fail "the mixer request was refused"
volume=$(level_of_sink mono)
echo "mono sink volume after 0x2828: $volume"
[ "$volume" = "40%" ] || fail "the sink's volume is $volume, not 40%"
echo PASS
