#!/usr/bin/env bash
# The demo's media view: the terrain tool's short AVI projected straight down
# beside the tower and smoke rising from the tower, over the demo relief.
# The picture is checked by what it must show (particles move with the frame
# clock, so no reference image can hold it): the clip's four colours in the
# footprint. From the demo's 120 km the plume is a few pixels over the
# footprint, so the smoke is checked from 40 km without the video (whose
# frames move with the clock too): the capture with the smoke differs from
# one without it over the tower.
#   media_image.sh HOST TERRAIN_TOOL STORE OBJ_PLUGIN
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
PLUGIN=$4
HERE=$(cd "$(dirname "$0")" && pwd)
. "$HERE/host_work.sh"
make_relief "$TOOL" "$PLUGIN"
# shellcheck disable=SC2046
"$HOST" --offscreen --size 320x240 --store "$STORE" $(cat "$WORK/media.args") \
    --seconds 900 --capture "$WORK/media.png" >"$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q '^video: clip.avi, 2.0 s$' "$WORK/out.txt"
grep -q '^smoke: rising$' "$WORK/out.txt"
convert "$WORK/media.png" ppm:- >"$WORK/media.ppm"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/media.ppm" <<'PY'
import sys

from ppm import read_ppm

w, h, picture = read_ppm(sys.argv[1])
assert (w, h) == (320, 240), (w, h)
pixels = [tuple(picture[i:i + 3]) for i in range(0, len(picture), 3)]
def count(test):
    return sum(1 for p in pixels if test(*p))
red = count(lambda r, g, b: r > 200 and g < 60 and b < 60)
green = count(lambda r, g, b: g > 200 and r < 60 and b < 60)
blue = count(lambda r, g, b: b > 200 and r < 60 and g < 60)
yellow = count(lambda r, g, b: r > 200 and g > 200 and b < 60)
print(f"media: red {red} green {green} blue {blue} yellow {yellow}")
for name, n in (("red", red), ("green", green), ("blue", blue), ("yellow", yellow)):
    assert n >= 40, f"the video's {name} quadrant is missing ({n})"
PY

# Both near captures wait for the settled terrain, so the smoke is all that
# differs between them. How far the plume has risen depends on the frames
# the machine drew (a stalled frame steps particles only a little), so the
# check asks for a plume, not for a size.
NEAR="$(sed -e 's/--video [^ ]*//' -e 's/--fly [^ ]*/--fly 7.95,45.50,40000,60,20/' "$WORK/media.args") --settle"
for kind in smoke plain; do
    args=$NEAR
    [[ $kind == plain ]] && args=${NEAR/--smoke/}
    # shellcheck disable=SC2086
    "$HOST" --offscreen --size 320x240 --store "$STORE" $args --seconds 900 \
        --capture "$WORK/near-$kind.png" >"$WORK/near-$kind.txt" 2>&1 ||
        { cat "$WORK/near-$kind.txt"; exit 1; }
    convert "$WORK/near-$kind.png" ppm:- >"$WORK/near-$kind.ppm"
done
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/near-smoke.ppm" "$WORK/near-plain.ppm" <<'PY'
import sys

from ppm import read_ppm

w, h, smoke = read_ppm(sys.argv[1])
_, _, plain = read_ppm(sys.argv[2])
# The scale bar's length and text at the bottom follow the settled terrain.
changed = sum(1 for i in range(0, w * (h - 24) * 3, 3)
              if sum(abs(smoke[i + k] - plain[i + k]) for k in range(3)) > 30)
print(f"smoke: {changed} pixels changed")
assert changed >= 150, f"the smoke does not show ({changed} pixels changed)"
PY
