#!/usr/bin/env bash
# The demo's coast: world-atlas land-50m outlines drawn as cyan 3D lines 300 m
# above the demo terrain, seen from 400 km once the terrain has settled and
# every cell of the layer is loaded. The Ligurian coast must show in cyan,
# and the picture must match a small reference image (at most 5/255 per
# channel off, at most 0.2% of the pixels beyond that). Skips (77) without
# the world-atlas files.
#   coast_lines_image.sh HOST TERRAIN_TOOL STORE [--update]
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
REFERENCE=$HERE/data/coast_lines_320x240.png
ATLAS="${ORBELUNE_DATA_CACHE:-$HOME/.cache/orbelune}/world-atlas/package"
if [[ ! -f "$ATLAS/land-50m.json" ]]; then
    echo "world-atlas not fetched"
    exit 77
fi
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp /usr/share/xplanet/images/earth.jpg "$WORK/Navigation.jpg"
export ORBELUNE_HOST_MODULE_DIR=$WORK ORBELUNE_ENGINE_MODULE_DIR=$WORK
bash "$HERE/../../scripts/demo_relief.sh" "$TOOL" "$WORK" >"$WORK/make.txt" 2>&1 ||
    { cat "$WORK/make.txt"; exit 1; }
bash "$HERE/../../scripts/demo_features.sh" "$WORK" >>"$WORK/make.txt" 2>&1 ||
    { cat "$WORK/make.txt"; exit 1; }
"$HOST" --offscreen --size 320x240 --store "$STORE" --terrain "$WORK/demo.terrain" --settle \
    --seconds 900 --feature-layer "$WORK/land-50m-outlines.shp" \
    --feature-style "$WORK/coast-style.xml" --capture "$WORK/coast.png" >"$WORK/out.txt" 2>&1 ||
    { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q '^feature layer: land-50m-outlines.shp coast-style.xml$' "$WORK/out.txt"
grep -Eq '^feature blocks: ([0-9]+) of \1 cells loaded$' "$WORK/out.txt"
if [[ "${4:-}" == "--update" ]]; then
    cp "$WORK/coast.png" "$REFERENCE"
    exit 0
fi
convert "$WORK/coast.png" ppm:- >"$WORK/coast.ppm"
convert "$REFERENCE" ppm:- >"$WORK/reference.ppm"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/coast.ppm" "$WORK/reference.ppm" <<'PY'
import sys

from ppm import read_ppm

w, h, picture = read_ppm(sys.argv[1])
rw, rh, reference = read_ppm(sys.argv[2])
assert (w, h) == (rw, rh) == (320, 240), (w, h, rw, rh)
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]

# The coast of the Gulf of Genoa, south of the view's centre, in cyan.
cyan = sum(1 for y in range(170, h) for x in range(120, 280)
           if pixel(picture, x, y)[0] < 100 and min(pixel(picture, x, y)[1:]) > 150)
print(f"coast: {cyan} cyan pixels")
assert cyan > 40, "the coast is not drawn"
off = sum(1 for y in range(h) for x in range(w)
          if max(abs(pixel(picture, x, y)[i] - pixel(reference, x, y)[i]) for i in range(3)) > 5)
print(f"picture: {off} of {w * h} pixels off")
assert off <= w * h // 500, "the picture differs from the reference"
print("coast lines: ok")
PY
