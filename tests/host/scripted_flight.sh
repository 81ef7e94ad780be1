#!/usr/bin/env bash
# A scripted flight of the demo host ends at its target, and the capture is
# taken there.
set -euo pipefail
HOST=$1
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ORBELUNE_HOST_MODULE_DIR=$WORK
"$HOST" --offscreen --size 160x120 --fly 116.39,39.9,5000 --capture "$WORK/fly.png" \
    >"$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q '^flight: arrived$' "$WORK/out.txt"
grep -q "^capture: $WORK/fly.png 160x120$" "$WORK/out.txt"
test -s "$WORK/fly.png"
# The camera ends 5000 m straight above the target (the geodetic
# conversions are good to about a metre).
awk '/^camera end:/ {
    for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    ok = (v["lon"] - 116.39)^2 < 1e-8 && (v["lat"] - 39.9)^2 < 1e-8 &&
         (v["alt"] - 5000)^2 < 4 && v["tilt"] + 0 == 0
    exit ok ? 0 : 1
}' "$WORK/out.txt"
