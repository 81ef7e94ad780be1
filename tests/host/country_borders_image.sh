#!/usr/bin/env bash
# The demo's borders: world-atlas countries-50m draped on the demo terrain,
# outlined in yellow and unfilled, seen from 400 km once every cell of the
# layer is loaded. The Alpine borders of France, Switzerland and Italy must
# show in yellow, and the picture must match a small reference image (at
# most 5/255 per channel off, at most 0.2% of the pixels beyond that). Skips
# (77) without the world-atlas files.
#   country_borders_image.sh HOST TERRAIN_TOOL STORE [--update]
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
REFERENCE=$HERE/data/country_borders_320x240.png
ATLAS="${ORBELUNE_DATA_CACHE:-$HOME/.cache/orbelune}/world-atlas/package"
[[ -f "$ATLAS/countries-50m.json" ]] || { echo "world-atlas not fetched"; exit 77; }
WORK=$(mktemp -d)
trap 'rm -rf "$WORK"' EXIT
cp /usr/share/xplanet/images/earth.jpg "$WORK/Navigation.jpg"
export ORBELUNE_HOST_MODULE_DIR=$WORK ORBELUNE_ENGINE_MODULE_DIR=$WORK
{ bash "$HERE/../../scripts/demo_relief.sh" "$TOOL" "$WORK" &&
    bash "$HERE/../../scripts/demo_features.sh" "$WORK"; } >"$WORK/make.txt" 2>&1 ||
    { cat "$WORK/make.txt"; exit 1; }
"$HOST" --offscreen --size 320x240 --store "$STORE" --terrain "$WORK/demo.terrain" --settle \
    --seconds 900 --feature-layer "$WORK/countries-50m.shp" \
    --feature-style "$WORK/countries-style.xml" --capture "$WORK/borders.png" >"$WORK/out.txt" 2>&1 ||
    { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -Eq '^feature blocks: ([0-9]+) of \1 cells loaded$' "$WORK/out.txt"
if [[ "${4:-}" == "--update" ]]; then
    cp "$WORK/borders.png" "$REFERENCE"
    exit 0
fi
convert "$WORK/borders.png" ppm:- >"$WORK/borders.ppm"
convert "$REFERENCE" ppm:- >"$WORK/reference.ppm"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/borders.ppm" "$WORK/reference.ppm" <<'PY'
import sys

from ppm import read_ppm

w, h, picture = read_ppm(sys.argv[1])
rw, rh, reference = read_ppm(sys.argv[2])
assert (w, h) == (rw, rh) == (320, 240), (w, h, rw, rh)
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]
yellow = sum(1 for y in range(h) for x in range(w)
             if min(pixel(picture, x, y)[:2]) > 150 and pixel(picture, x, y)[2] < 100)
print(f"borders: {yellow} yellow pixels")
assert yellow > 40, "the borders are not drawn"
off = sum(1 for y in range(h) for x in range(w)
          if max(abs(pixel(picture, x, y)[i] - pixel(reference, x, y)[i]) for i in range(3)) > 5)
print(f"picture: {off} of {w * h} pixels off")
assert off <= w * h // 500, "the picture differs from the reference"
print("country borders: ok")
PY
