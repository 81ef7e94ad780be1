#!/usr/bin/env bash
# A feature layer of the demo over the demo terrain, seen from 400 km once
# the terrain has settled and every cell of the layer is loaded: the
# features must show in their colour within a region of the picture, and the
# picture must match a small reference image (at most 5/255 per channel off,
# at most 0.2% of the pixels beyond that). Skips (77) without the world-atlas
# files. The demo's two cases:
#   coast:   land-50m outlines as cyan 3D lines 300 m up; the Ligurian coast,
#            south of the view's centre, in cyan
#   borders: countries-50m draped, outlined in yellow and unfilled; the
#            Alpine borders of France, Switzerland and Italy in yellow
#   feature_layer_image.sh HOST TERRAIN_TOOL STORE coast|borders [--update]
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
CASE=$4
HERE=$(cd "$(dirname "$0")" && pwd)
case "$CASE" in
coast)
    ATLAS_FILE=land-50m.json LAYER=land-50m-outlines.shp STYLE=coast-style.xml
    REFERENCE=$HERE/data/coast_lines_320x240.png
    # colour test on (r, g, b); the region x0 x1 y0 y1
    COLOUR='r < 100 and min(g, b) > 150' REGION='120 280 170 240' ;;
borders)
    ATLAS_FILE=countries-50m.json LAYER=countries-50m.shp STYLE=countries-style.xml
    REFERENCE=$HERE/data/country_borders_320x240.png
    COLOUR='min(r, g) > 150 and b < 100' REGION='0 320 0 240' ;;
*)
    echo "unknown case: $CASE"
    exit 2 ;;
esac
ATLAS="${ORBELUNE_DATA_CACHE:-$HOME/.cache/orbelune}/world-atlas/package"
[[ -f "$ATLAS/$ATLAS_FILE" ]] || { echo "world-atlas not fetched"; exit 77; }
. "$HERE/host_work.sh"
{ bash "$HERE/../../scripts/demo_relief.sh" "$TOOL" "$WORK" &&
    bash "$HERE/../../scripts/demo_features.sh" "$WORK"; } >"$WORK/make.txt" 2>&1 ||
    { cat "$WORK/make.txt"; exit 1; }
"$HOST" --offscreen --size 320x240 --store "$STORE" --terrain "$WORK/demo.terrain" --settle \
    --seconds 900 --feature-layer "$WORK/$LAYER" \
    --feature-style "$WORK/$STYLE" --capture "$WORK/layer.png" >"$WORK/out.txt" 2>&1 ||
    { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q "^feature layer: $LAYER $STYLE\$" "$WORK/out.txt"
grep -Eq '^feature blocks: ([0-9]+) of \1 cells loaded$' "$WORK/out.txt"
against_reference "$WORK/layer.png" "$REFERENCE" "${5:-}"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/picture.ppm" "$WORK/reference.ppm" \
    "$CASE" "$COLOUR" $REGION <<'PY'
import sys

from ppm import read_pair

w, h, picture, reference = read_pair(sys.argv[1], sys.argv[2], (320, 240))
case, colour = sys.argv[3], sys.argv[4]
x0, x1, y0, y1 = (int(v) for v in sys.argv[5:9])
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]
shown = lambda r, g, b: eval(colour, {}, {"r": r, "g": g, "b": b})
count = sum(1 for y in range(y0, y1) for x in range(x0, x1) if shown(*pixel(picture, x, y)))
print(f"{case}: {count} pixels in its colour")
assert count > 40, f"the {case} is not drawn"
off = sum(1 for y in range(h) for x in range(w)
          if max(abs(pixel(picture, x, y)[i] - pixel(reference, x, y)[i]) for i in range(3)) > 5)
print(f"picture: {off} of {w * h} pixels off")
assert off <= w * h // 500, "the picture differs from the reference"
print(f"{case}: ok")
PY
