#!/usr/bin/env bash
# The demo's relief: the demo terrain with its relief shown, a colour relief
# of its DEM draped as an imagery layer, a red circle clamped to the
# ground, the demo's shapes (solids on the terrain, draped flat ones) and
# its labels (a magenta text on a yellow leader, an icon, a cyan overlay
# label on a panel in front of the scene), a block of
# buildings on a slope and its red tower model (through the OBJ importer
# plug-in), a hole through the terrain, a terrace cut into a slope, a lake
# in a valley and a block on a slope,
# seen obliquely once the terrain has settled, compared with a small
# reference image (at most 5/255 per channel off, at most 0.1% of the pixels
# beyond that). The capture waits for the settled terrain, so the picture
# does not depend on the machine's speed. The scene's project is saved and
# loaded into a fresh run, whose capture must match the same reference.
#   relief_image.sh HOST TERRAIN_TOOL STORE OBJ_PLUGIN [--update]
set -euo pipefail
HOST=$1
TOOL=$2
STORE=$3
PLUGIN=$4
HERE=$(cd "$(dirname "$0")" && pwd)
REFERENCE=$HERE/data/relief_320x240.png
. "$HERE/host_work.sh"
# The demo labels' face, in the fonts folder beside the engine module.
mkdir -p "$WORK/fonts"
ln -s /usr/share/fonts/truetype/liberation2/LiberationSans-Regular.ttf "$WORK/fonts/"

# The demo terrain and its colour relief, as scripts/demo.sh makes them.
make_relief "$TOOL" "$PLUGIN"
# The run ends when the flight arrives; the long limit only stops a flight
# that never does, so a slow (instrumented, loaded) machine still arrives.
"$HOST" --offscreen --size 320x240 --store "$STORE" $(cat "$WORK/relief.args") \
    --seconds 900 --capture "$WORK/relief.png" --save-project "$WORK/relief.tqx" \
    >"$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -q "^project saved: $WORK/relief.tqx (0)$" "$WORK/out.txt"
grep -q '^relief: shown$' "$WORK/out.txt"
grep -q '^drape: relief.tif layer order 1$' "$WORK/out.txt"
grep -q '^shapes: 11$' "$WORK/out.txt"
grep -q '^lake: [0-9]* m$' "$WORK/out.txt"
grep -q '^slope block: 900 m$' "$WORK/out.txt"
grep -q '^labels: 2$' "$WORK/out.txt"
grep -q '^overlay labels: 1$' "$WORK/out.txt"
grep -q '^buildings: 5$' "$WORK/out.txt"
grep -q '^model: tower.obj$' "$WORK/out.txt"
grep -q '^hole: ' "$WORK/out.txt"
grep -q '^terrace: 4700 m$' "$WORK/out.txt"
grep -q '^terrain: settled after [0-9]* frames$' "$WORK/out.txt"
grep -q '^best path (geodesic): drawn$' "$WORK/out.txt"
if [[ "${5:-}" == "--update" ]]; then
    cp "$WORK/relief.png" "$REFERENCE"
    exit 0
fi
# The project saved from that scene, loaded into a fresh run that makes
# nothing itself: only the terrain's relief (a setting of the engine, not of
# a project) and the same camera are given. Its picture matches the same
# reference. (The project names its terrain, which its load opens.)
# shellcheck disable=SC2046
"$HOST" --offscreen --size 320x240 --store "$STORE" --terrain "$WORK/demo.terrain" --relief \
    --load-project "$WORK/relief.tqx" $(grep -o -- '--fly [^ ]* --fly-time [^ ]*' "$WORK/relief.args") \
    --settle --seconds 900 --capture "$WORK/loaded.png" >"$WORK/loaded.txt" 2>&1 ||
    { cat "$WORK/loaded.txt"; exit 1; }
cat "$WORK/loaded.txt"
grep -q "^project loaded: $WORK/relief.tqx (0)$" "$WORK/loaded.txt"
convert "$REFERENCE" ppm:- >"$WORK/reference.ppm"
for capture in relief loaded; do
convert "$WORK/$capture.png" ppm:- >"$WORK/$capture.ppm"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$HERE" python3 - "$WORK/$capture.ppm" "$WORK/reference.ppm" <<'PY'
import os
import sys

from ppm import read_pair

w, h, picture, reference = read_pair(sys.argv[1], sys.argv[2], (320, 240))
pixel = lambda img, x, y: img[(y * w + x) * 3:(y * w + x) * 3 + 3]

off = 0
for y in range(h):
    for x in range(w):
        a, b = pixel(picture, x, y), pixel(reference, x, y)
        if max(abs(a[i] - b[i]) for i in range(3)) > 5:
            off += 1
name = os.path.basename(sys.argv[1])
print(f"{name}: {off} of {w * h} pixels off")
assert off <= w * h // 1000, "the relief differs from the reference"
# The draped circle: a patch of strong red in the middle of the view.
red = sum(1 for y in range(60, 180) for x in range(80, 240)
          if pixel(picture, x, y)[0] > 200 and max(pixel(picture, x, y)[1:]) < 80)
assert red > 300, f"no draped circle ({red})"
# The tower model: a few pixels of its red on the yellow arc.
tower = sum(1 for y in range(92, 104) for x in range(132, 144)
            if pixel(picture, x, y)[0] > 130 and max(pixel(picture, x, y)[1:]) < 60)
assert tower >= 8, f"no tower model ({tower})"
# The overlay label: its grey panel tinted cyan (0, 96, 96) below the
# coordinates at the top left, and its cyan text inside it.
panel = text = 0
for y in range(28, 57):
    for x in range(12, 117):
        r, g, b = pixel(picture, x, y)
        panel += r < 30 and 80 < g < 112 and 80 < b < 112
        text += r < 80 and g > 200 and b > 200
assert panel > 1500 and text > 30, f"no overlay label ({panel}, {text})"
print(f"{name}: ok")
PY
done
