#!/usr/bin/env bash
# The demo host opens a terrain store that orbelune-terrain built and flies
# to look down on the terrain's extent; a wrong password or a missing file
# ends with one message and a failure status.
set -euo pipefail
HOST=$1
TOOL=$2
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
export ORBELUNE_HOST_MODULE_DIR=$WORK

"$TOOL" --demo-dem "$WORK/dem.tif" --seed 5 >/dev/null 2>&1
"$TOOL" --dem "$WORK/dem.tif" --out "$WORK/alps.terrain" --levels 0-5 --password pw \
    >"$WORK/tool.txt" 2>&1 || { cat "$WORK/tool.txt"; exit 1; }

"$HOST" --offscreen --size 160x120 --terrain "$WORK/alps.terrain" --terrain-password pw \
    --report-camera >"$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q '^terrain: alps.terrain layer [0-9][0-9]*$' "$WORK/out.txt"
grep -q '^flight: arrived$' "$WORK/out.txt"
# The demo DEM covers 6-10 E, 44-47 N; the camera ends above its centre.
awk '/^terrain extent:/ {
    for (i = 3; i <= NF; ++i) { split($i, kv, "="); e[kv[1]] = kv[2] }
    found = (e["west"] - 6)^2 < 1e-8 && (e["south"] - 44)^2 < 1e-8 &&
            (e["east"] - 10)^2 < 1e-8 && (e["north"] - 47)^2 < 1e-8
}
/^camera end:/ {
    for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
    above = (v["lon"] - 8)^2 < 1e-8 && (v["lat"] - 45.5)^2 < 1e-8 && v["alt"] > 100000
}
END { exit found && above ? 0 : 1 }' "$WORK/out.txt"

for args in "--terrain $WORK/alps.terrain --terrain-password wrong" \
    "--terrain $WORK/missing.terrain"; do
    # shellcheck disable=SC2086
    if "$HOST" --offscreen --size 160x120 --frames 1 $args >"$WORK/bad.txt" 2>&1; then
        cat "$WORK/bad.txt"
        echo "the host did not fail: $args"
        exit 1
    fi
    grep -q "cannot open the terrain" "$WORK/bad.txt" || { cat "$WORK/bad.txt"; exit 1; }
done
