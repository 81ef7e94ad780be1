#!/usr/bin/env bash
# The demo host forwards real X11 input: under Xvfb, a wheel step and a left
# drag injected with xdotool move the camera as the same messages do in the
# off-screen tests (closer to the ground, and panned).
set -euo pipefail
HOST=$1
# How long the host runs: long enough for its first frame and the input. The
# test's build sets more where the host starts slowly (ThreadSanitizer).
RUN_SECONDS=${ORBELUNE_HOST_RUN_SECONDS:-14}
for tool in xvfb-run xdotool; do
    command -v "$tool" >/dev/null || { echo "$tool is missing (scripts/setup.sh installs it)"; exit 1; }
done
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ORBELUNE_HOST_MODULE_DIR=$WORK

xvfb-run -a -s "-screen 0 640x480x24" bash -c '
    set -euo pipefail
    host=$0 work=$1 seconds=$2
    "$host" --x11 --size 320x240 --seconds "$seconds" --report-camera >"$work/out.txt" 2>&1 &
    pid=$!
    window=$(xdotool search --sync --name "^Orbelune$" | head -1)
    # The input goes in once the first frame is drawn, however long it takes.
    for _ in $(seq 1 $((seconds * 20))); do
        grep -q "^camera start:" "$work/out.txt" && break
        sleep 0.05
    done
    xdotool mousemove --window "$window" 160 120
    sleep 0.5
    xdotool click --window "$window" 4
    sleep 1
    xdotool mousedown --window "$window" 1
    for x in 170 180 190 200 210 220 230 240; do
        xdotool mousemove --window "$window" "$x" 120
        sleep 0.1
    done
    xdotool mouseup --window "$window" 1
    wait "$pid"
' "$HOST" "$WORK" "$RUN_SECONDS"
cat "$WORK/out.txt"
awk '/^camera (start|end):/ {
    for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[$2 kv[1]] = kv[2] }
}
END {
    closer = v["end:alt"] < 0.95 * v["start:alt"]
    panned = (v["end:lon"] - v["start:lon"])^2 > 1e-6
    if (!closer) print "the wheel step did not bring the camera closer"
    if (!panned) print "the drag did not pan the camera"
    exit (closer && panned) ? 0 : 1
}' "$WORK/out.txt"
