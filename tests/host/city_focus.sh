#!/usr/bin/env bash
# The demo's pick and focus: over the generated city, turned onto a
# building east of the river, the building under the capture's centre is
# picked as a click there picks it and its proxy is focused. The capture
# shows its model's box in white wireframe around the centre (lines on every
# side of it), where the same view captured just before the pick has none,
# and is elsewhere that view unchanged.
#   city_focus.sh HOST TERRAIN_TOOL STORE
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/host_work.sh"
make_relief "$TOOL"
# shellcheck disable=SC2046
"$HOST" --offscreen --size 320x240 --store "$STORE" $(cat "$WORK/city-focus.args") \
    --focus-centre --capture-before-focus "$WORK/before.png" --seconds 900 \
    --capture "$WORK/focus.png" >"$WORK/out.txt" 2>&1 ||
    { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
GUID='[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}'
grep -Eq "^focus: $GUID/$GUID at " "$WORK/out.txt"
# A wall or a roof, metres above the ground: not the river's surface.
awk '/^focus: / { exit !($NF > 2.0) }' "$WORK/out.txt" ||
    { echo "the pick under the centre is no building"; exit 1; }
convert "$WORK/focus.png" ppm:- >"$WORK/focus.ppm"
convert "$WORK/before.png" ppm:- >"$WORK/before.ppm"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/focus.ppm" "$WORK/before.ppm" <<'PY'
import sys

from ppm import read_pair

w, h, picture, before = read_pair(sys.argv[1], sys.argv[2], (320, 240))
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]

# The box's lines: white here, not white before the focus.
lines = [(x, y) for y in range(h) for x in range(w)
         if min(pixel(picture, x, y)) >= 235 and min(pixel(before, x, y)) < 200]
print(f"focus: {len(lines)} box pixels")
assert len(lines) >= 40, "no focus box in the capture"
cx, cy = w // 2, h // 2
sides = {
    "left": sum(1 for x, y in lines if x < cx and abs(y - cy) < 60),
    "right": sum(1 for x, y in lines if x > cx and abs(y - cy) < 60),
    "above": sum(1 for x, y in lines if y < cy and abs(x - cx) < 60),
    "below": sum(1 for x, y in lines if y > cy and abs(x - cx) < 60),
}
print("focus: box pixels by side " + " ".join(f"{k} {v}" for k, v in sides.items()))
assert all(v >= 3 for v in sides.values()), "the box does not surround the centre"

# Away from the box the view is unchanged.
x0, x1 = min(x for x, _ in lines) - 2, max(x for x, _ in lines) + 2
y0, y1 = min(y for _, y in lines) - 2, max(y for _, y in lines) + 2
assert x1 - x0 < w // 2 and y1 - y0 < h // 2, \
    f"the box is not one building's ({x0}-{x1}, {y0}-{y1})"
off = sum(1 for y in range(h) for x in range(w)
          if not (x0 <= x <= x1 and y0 <= y <= y1) and
          max(abs(a - b) for a, b in zip(pixel(picture, x, y), pixel(before, x, y))) > 5)
print(f"focus: {off} pixels changed away from the box")
assert off <= w * h // 1000, "the focus changed the view away from the box"
PY
