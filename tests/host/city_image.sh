#!/usr/bin/env bash
# The demo's city: the terrain tool's generated city (a scene layer of
# textured box buildings, a river and trees) over the demo terrain, seen
# from 700 m once the city has no request pending, compared with a small
# reference image (at most 5/255 per channel off, at most 0.1% of the pixels
# beyond that). The buildings are checked where they must stand: the lit
# walls fill the view on both sides of the river, where the ground alone is
# dark green.
#   city_image.sh HOST TERRAIN_TOOL STORE [--update]
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
REFERENCE=$HERE/data/city_320x240.png
. "$HERE/host_work.sh"
make_relief "$TOOL"
# shellcheck disable=SC2046
"$HOST" --offscreen --size 320x240 --store "$STORE" $(cat "$WORK/city.args") \
    --seconds 900 --capture "$WORK/city.png" >"$WORK/out.txt" 2>&1 ||
    { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q '^city: city.store scene 1$' "$WORK/out.txt"
grep -Eq '^city: [0-9]{4} entities, [0-9]+ models, no request pending$' "$WORK/out.txt"
against_reference "$WORK/city.png" "$REFERENCE" "${4:-}"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/picture.ppm" "$WORK/reference.ppm" <<'PY'
import sys

from ppm import read_pair

w, h, picture, reference = read_pair(sys.argv[1], sys.argv[2], (320, 240))
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]

# Walls: light and not green (the ground is dark green), between the
# coordinates at the top and the scale bar at the bottom, on each side of
# the river running up the middle.
def walls(x0, x1):
    count = 0
    for y in range(24, 200):
        for x in range(x0, x1):
            r, g, b = pixel(picture, x, y)
            count += min(r, g, b) > 110 and r >= g - 10
    return count
west, east = walls(0, 110), walls(210, 320)
print(f"city: wall pixels west {west} east {east}")
assert west > 5000 and east > 5000, f"the buildings are missing ({west}, {east})"

off = sum(1 for i in range(0, w * h * 3, 3)
          if max(abs(picture[i + k] - reference[i + k]) for k in range(3)) > 5)
print(f"city: {off} of {w * h} pixels off")
assert off <= w * h // 1000, "the city differs from the reference"
PY
