#!/usr/bin/env bash
# Over the highest sample of the demo terrain, every way of moving the camera
# ends at least the minimum altitude (2 m) above the terrain drawn: a look-at
# that asks for 50 m above the sphere, a flight from space, wheel notches
# towards the ground and walking; a look-at 20 m above the peak sees the
# terrain below it. The terrain is draped with one strong colour, so the
# capture shows whether the camera sees the terrain (and not the sky, the
# background or the inside of the mountain).
#   terrain_clamp.sh HOST TERRAIN_TOOL STORE
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/host_work.sh"

# The demo terrain as scripts/demo.sh makes it.
make_relief "$TOOL"
# Magenta wherever the DEM has a height: nothing else in the picture has it.
printf '%s\n' '-1000 220 0 220' '9000 220 0 220' >"$WORK/magenta.txt"
gdaldem color-relief -q "$WORK/demo-dem.tif" "$WORK/magenta.txt" "$WORK/magenta.tif"

# The highest sample: its centre in degrees and its height.
gdal_translate -q -of AAIGrid "$WORK/demo-dem.tif" "$WORK/dem.asc"
read -r PEAK_LON PEAK_LAT PEAK_HEIGHT < <(python3 - "$WORK/dem.asc" <<'PY'
import sys
header, rows = {}, []
for line in open(sys.argv[1]):
    parts = line.split()
    if len(parts) == 2 and parts[0][0].isalpha():
        header[parts[0].lower()] = float(parts[1])
    else:
        rows.append([float(v) for v in parts])
size = header['cellsize']
best = max((v, r, c) for r, row in enumerate(rows) for c, v in enumerate(row))
height, r, c = best
lon = header['xllcorner'] + (c + 0.5) * size
lat = header['yllcorner'] + (len(rows) - r - 0.5) * size
print(f"{lon:.7f} {lat:.7f} {height:.1f}")
PY
)
echo "highest sample: lon=$PEAK_LON lat=$PEAK_LAT height=$PEAK_HEIGHT"

# Runs the host with the terrain shown and draped in magenta; its camera line
# must stand 2 m above the ground under it, and the picture's pixel at (x, y)
# (fractions of the size) must be the drape's.
check() {
    local name=$1 fx=$2 fy=$3
    shift 3
    # Each run has its own limit, so a run that hangs names itself and shows
    # what it printed.
    timeout "${HOST_RUN_LIMIT:-170}" "$HOST" --offscreen --size 160x120 --store "$STORE" --terrain "$WORK/demo.terrain" --relief \
        --drape "$WORK/magenta.tif" --settle --seconds 900 --capture "$WORK/$name.png" "$@" \
        >"$WORK/$name.txt" 2>&1 || { echo "$name: the host failed ($?)"; cat "$WORK/$name.txt"; exit 1; }
    grep '^camera end:' "$WORK/$name.txt"
    awk -v peak="$PEAK_HEIGHT" '/^camera end:/ {
        for (i = 3; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
        # The terrain drawn near the peak reaches up towards its sample.
        found = v["ground"] > peak - 300 && v["alt"] >= v["ground"] + 2.0 - 0.05
    }
    END { exit found ? 0 : 1 }' "$WORK/$name.txt" ||
        { echo "$name: the camera is not above the terrain"; cat "$WORK/$name.txt"; exit 1; }
    convert "$WORK/$name.png" ppm:- >"$WORK/$name.ppm"
    PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/$name.ppm" "$name" "$fx" "$fy" <<'PY'
import sys

from ppm import read_ppm

w, h, picture = read_ppm(sys.argv[1])
x, y = int(float(sys.argv[3]) * w), int(float(sys.argv[4]) * h)
r, g, b = picture[(y * w + x) * 3:(y * w + x) * 3 + 3]
print(f"{sys.argv[2]}: pixel ({x}, {y}) = {r} {g} {b}")
assert r > 2 * g + 20 and b > 2 * g + 20, f"{sys.argv[2]}: no terrain at ({x}, {y})"
PY
}

# A look-at that jumps 50 m above the sphere, inside the mountain.
check look-at 0.5 0.5 --fly "$PEAK_LON,$PEAK_LAT,50" --fly-time 0
# A look-at that lands 20 m above the peak at once, before the tiles of the
# place have arrived: the near plane follows the ground they bring, so the
# terrain below is drawn instead of being cut away with the sky behind it.
check look-at-above 0.5 0.5 --fly "$PEAK_LON,$PEAK_LAT,$(awk -v h="$PEAK_HEIGHT" 'BEGIN { print h + 20 }')" --fly-time 0
# A flight from the start camera in space down to the same place.
check flight 0.5 0.5 --fly "$PEAK_LON,$PEAK_LAT,50" --fly-time 1500
# From 8 km above the sphere the wheel drives down towards the peak.
check wheel 0.5 0.5 --fly "$PEAK_LON,$PEAK_LAT,8000" --fly-time 0 --wheel 30
# Walking looks at the horizon: below it, beside the walking sign at the
# bottom, the view is the terrain.
check walk 0.1 0.6 --fly "$PEAK_LON,$PEAK_LAT,50" --fly-time 0 --walk 40
echo "terrain clamp: ok"
