#!/usr/bin/env bash
# The demo's picture: the whole Earth with the world image, the stars and the
# HUD, compared with a small reference image (at most 5/255 per channel off,
# at most 0.1% of the compared pixels beyond that). The stars are placed at
# random on each start, so the globe's disc is compared and the HUD and the
# stars are checked where they must be.
#   reference_image.sh HOST STORE [--update]
set -euo pipefail
HOST=$1
STORE=$2
HERE=$(cd "$(dirname "$0")" && pwd)
REFERENCE=$HERE/data/demo_320x240.png
. "$HERE/host_work.sh"
"$HOST" --offscreen --size 320x240 --frames 120 --store "$STORE" --capture "$WORK/demo.png" \
    >"$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
against_reference "$WORK/demo.png" "$REFERENCE" "${3:-}"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/picture.ppm" "$WORK/reference.ppm" <<'PY'
import sys

from ppm import read_pair

w, h, picture, reference = read_pair(sys.argv[1], sys.argv[2], (320, 240))
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]

# The globe's disc (radius about 51 pixels at this size) against the reference.
compared = off = 0
for y in range(h):
    for x in range(w):
        if (x - 160) ** 2 + (y - 120) ** 2 > 45 ** 2:
            continue
        compared += 1
        a, b = pixel(picture, x, y), pixel(reference, x, y)
        if max(abs(a[i] - b[i]) for i in range(3)) > 5:
            off += 1
print(f"globe: {off} of {compared} pixels off")
assert off <= compared // 1000, "the globe differs from the reference"
# Space around it is dark but for the stars.
dark = sum(1 for y in range(80, 160) for x in range(0, 60) if max(pixel(picture, x, y)) < 40)
assert dark > 0.9 * 80 * 60, f"space is not dark ({dark})"
stars = sum(1 for y in range(h) for x in range(0, 60) if max(pixel(picture, x, y)) > 40)
assert stars > 3, "no stars"
# HUD: the small compass in the upper right corner, the scale bar's white
# line at the bottom left.
compass = sum(1 for y in range(0, 64) for x in range(256, 320) if sum(pixel(picture, x, y)) > 300)
assert compass > 50, f"no compass ({compass})"
bar = sum(1 for y in range(h - 8, h - 3) for x in range(12, 136) if min(pixel(picture, x, y)) > 200)
assert bar > 50, f"no scale bar ({bar})"
print("reference image: ok")
PY
