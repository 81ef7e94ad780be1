#!/usr/bin/env bash
# Sets up the machine, installs the engine into build/demo/prefix, builds
# the demo host against that package and runs a viewer for a few
# seconds, captures the screen into build/demo/capture.png, then prints the
# frame count and rate the viewer logged.
#   scripts/demo.sh                 off-screen, 3 seconds
#   scripts/demo.sh --seconds 10    longer
#   scripts/demo.sh --x11           a real X11 window (needs DISPLAY, e.g. under xvfb-run)
# The window opens the demo terrain (built on the first run) and flies to it;
# the run then ends when the flight arrives. The coast of world-atlas's land
# is drawn over it as 3D lines. A second run shows the terrain's
# relief with a draped colour relief, a clamped circle, solids standing on
# the terrain and shapes draped over it, captured into
# build/demo/relief.png once the terrain has settled (its project is saved
# and loaded into a fresh run: build/demo/relief-loaded.png); a third shows the
# atmosphere from 10,000 km (build/demo/atmosphere.png); a fourth sends the
# tower along a circular route and records a camera route towards it into
# build/demo/route.avi, printing its frame count; a fifth projects a short
# AVI beside the tower and makes smoke rise from it (build/demo/media.png, and
# the smoke up close in build/demo/media-smoke.png); a sixth shows a red
# cylinder and an icon at every country's point over Europe
# (build/demo/points.png); a seventh opens the terrain tool's generated city (about 3,800 textured
# buildings, a river and trees) over the terrain and captures it once the
# city has no request pending (build/demo/city.png), then again turned onto a
# building, picked under the centre and focused (build/demo/city-focus.png).
# A GeoPackage of points the script makes is served by orbelune-serve's
# feature web service meanwhile, and the host prints the served layer's
# definition and feature count.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
# Paths relative to the checkout let builds in other clones share ccache hits.
export CCACHE_BASEDIR="$PWD"
export CCACHE_NOHASHDIR=1
# Four build jobs unless CMAKE_BUILD_PARALLEL_LEVEL asks for another count
# (a machine shared with other builds).
JOBS=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target Orbelune orbelune-default-store orbelune-terrain orbelune-serve orbelune-obj -j "$JOBS"
# The host is built as any host is: against the engine installed into a
# prefix (its package and headers, and the headers of our stand-ins for
# the platform's interfaces).
PREFIX=$PWD/build/demo/prefix
cmake --install build --prefix "$PREFIX" --component engine >/dev/null
cmake --install build --prefix "$PREFIX" --component platform >/dev/null
cmake -S tools/host -B build/demo/host -G Ninja -DCMAKE_PREFIX_PATH="$PREFIX" >/dev/null
cmake --build build/demo/host -j "$JOBS"
HOST=build/demo/host/orbelune-host

KIND=--offscreen
ARGS=()
for arg in "$@"; do
    if [[ "$arg" == "--x11" ]]; then KIND=--x11; else ARGS+=("$arg"); fi
done
if [[ ${#ARGS[@]} -eq 0 ]]; then ARGS=(--seconds 3); fi
if [[ " ${ARGS[*]} " != *" --capture "* ]]; then ARGS+=(--capture build/demo/capture.png); fi

mkdir -p build/demo
# The world image lies beside the installed engine as "Navigation.jpg" (its
# fonts were installed there with it), and in build/demo for the demo
# terrain's imagery; the default store holds the HUD images.
cp /usr/share/xplanet/images/earth.jpg "$PREFIX/lib/Navigation.jpg"
cp /usr/share/xplanet/images/earth.jpg build/demo/Navigation.jpg
# The demo terrain (a seeded synthetic DEM of ours and the world image as its
# imagery) and the colour relief draped over it, built when missing. Nothing
# is downloaded.
bash scripts/demo_relief.sh build/tools/terrain/orbelune-terrain build/demo \
    build/tools/plugins/obj/orbelune-obj.so
if [[ " ${ARGS[*]} " != *" --store "* ]]; then ARGS+=(--store build/demo/default.store); fi
# The window opens the demo terrain and flies to look down on it; the
# capture waits until the tiles in view have arrived.
if [[ " ${ARGS[*]} " != *" --terrain "* ]]; then ARGS+=(--terrain build/demo/demo.terrain); fi
if [[ " ${ARGS[*]} " != *" --settle "* ]]; then ARGS+=(--settle); fi

# The coast: world-atlas land-50m outlines as lines (a shapefile of line
# strings, one per land polygon) drawn in 3D, cyan, 300 m above the ground.
bash scripts/demo_features.sh build/demo
# The countries' borders: world-atlas countries-50m draped on the ground,
# outlined in yellow and not filled.
if [[ -f build/demo/land-50m-outlines.shp && " ${ARGS[*]} " != *" --feature-layer "* ]]; then
    ARGS+=(--feature-layer build/demo/land-50m-outlines.shp
           --feature-style build/demo/coast-style.xml)
    if [[ -f build/demo/countries-50m.shp ]]; then
        ARGS+=(--feature-layer build/demo/countries-50m.shp
               --feature-style build/demo/countries-style.xml)
    fi
fi

# The served features: 2,500 points on a 50 x 50 grid (ID, NAME, V), made
# with GDAL from a CSV, served on a free port of 127.0.0.1.
if [[ ! -f build/demo/features.gpkg ]]; then
    awk 'BEGIN { print "lon,lat,ID,NAME,V";
                 for (i = 0; i < 2500; ++i)
                     printf "%.3f,%.3f,%d,p%d,%.1f\n", -180 + (i % 50) * 7.2, -88 + int(i / 50) * 3.5, i, i, i / 2 }' \
        >build/demo/features.csv
    ogr2ogr -q -f GPKG build/demo/features.gpkg build/demo/features.csv -nln roads \
        -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -oo KEEP_GEOM_COLUMNS=NO \
        -oo AUTODETECT_TYPE=YES \
        -a_srs EPSG:4326
fi
SERVE_OUT=$(mktemp)
build/tools/serve/orbelune-serve --features build/demo/features.gpkg >"$SERVE_OUT" &
SERVE_PID=$!
trap 'kill "$SERVE_PID" 2>/dev/null; wait "$SERVE_PID" 2>/dev/null; rm -f "$SERVE_OUT"' EXIT
for _ in $(seq 200); do
    if [[ -s "$SERVE_OUT" ]]; then break; fi
    sleep 0.1
done
SERVED=$(head -n 1 "$SERVE_OUT")
if [[ -n "$SERVED" && " ${ARGS[*]} " != *" --features "* ]]; then ARGS+=(--features "$SERVED/roads"); fi
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" "${ARGS[@]}"
# The relief: the terrain's relief shown, the colour relief draped as an
# imagery layer, a red circle clamped to the ground, a magenta label with
# an icon and an image label, a cyan overlay label on a panel in front of
# the scene, a box, cone, cylinder,
# sphere, 3D arrow and pipe on the terrain, a draped ellipse, arc and
# arrow, a block of buildings with flat and hipped roofs, a hole through the
# terrain and a terrace cut into a slope, seen obliquely and
# captured once the terrain has settled (tests/host/relief_image.sh compares
# it with its reference image).
# shellcheck disable=SC2046
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    $(cat build/demo/relief.args) --capture build/demo/relief.png \
    --save-project build/demo/relief.tqx
# The relief's project loaded into a fresh run, which makes nothing itself
# (the terrain's relief is a setting of the engine, not of a project; the
# camera is the relief's): build/demo/relief-loaded.png shows the same.
# shellcheck disable=SC2046
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    --terrain build/demo/demo.terrain --relief --load-project build/demo/relief.tqx \
    $(grep -o -- '--fly [^ ]* --fly-time [^ ]*' build/demo/relief.args) --settle \
    --capture build/demo/relief-loaded.png
# The atmosphere: the scattering sky and ground tint seen from 10,000 km
# above the demo terrain, captured into build/demo/atmosphere.png.
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    --atmosphere --fly 8.0,45.5,10000000 --fly-time 0 --capture build/demo/atmosphere.png
# The moving tower and a recorded camera route: the relief scene again, its
# tower model also travelling a circular route around its place, and a
# camera route descending towards it recorded frame by frame into
# build/demo/route.avi (25 frames a second); the frame count comes from the
# file's main AVI header (its total-frames field).
# shellcheck disable=SC2046
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    $(cat build/demo/relief.args) --mover --route-avi build/demo/route.avi
python3 - build/demo/route.avi <<'PY'
import struct
import sys
with open(sys.argv[1], "rb") as avi:
    header = avi.read(64)
if header[0:4] != b"RIFF" or header[24:28] != b"avih":
    sys.exit("route.avi: not an AVI file")
print("route.avi: %d frames" % struct.unpack_from("<I", header, 48)[0])
PY
# The media: a short AVI written by the terrain tool (2 s of coloured
# quadrants round a growing white cross) projected straight down beside the
# tower, and smoke rising from the tower's roof, seen as the relief is, once
# the terrain has settled: build/demo/media.png.
# shellcheck disable=SC2046
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    $(cat build/demo/media.args) --capture build/demo/media.png
# The smoke up close: from 40 km over the tower, where the plume is more than
# a few pixels, without the video, whose frames move with the clock:
# build/demo/media-smoke.png.
NEAR_MEDIA=$(sed -e 's/--video [^ ]*//' -e 's/--fly [^ ]*/--fly 7.95,45.50,40000,60,20/' \
    build/demo/media.args)
# shellcheck disable=SC2086
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    $NEAR_MEDIA --capture build/demo/media-smoke.png
# The points: a red cylinder standing on a point on the surface of every
# country (the GeoPackage's layer "points") with an icon on top of it, seen
# over Europe from 4,000 km,
# captured into build/demo/points.png.
if [[ -f build/demo/country-points.gpkg ]]; then
    ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
        "$HOST" "$KIND" --size 640x480 --store build/demo/default.store \
        --fly 10,50,4000000 --fly-time 0 \
        --feature-layer "build/demo/country-points.gpkg|points" \
        --feature-style build/demo/cylinder-style.xml \
        --feature-layer "build/demo/country-points.gpkg|points" \
        --feature-style build/demo/icon-style.xml --capture build/demo/points.png
fi
# The city: the generated city's scene layer over the demo terrain, seen from
# 700 m down its river, captured once no request of the city is pending
# (tests/host/city_image.sh compares it with its reference image).
# shellcheck disable=SC2046
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    $(cat build/demo/city.args) --capture build/demo/city.png
# The city turned onto a building east of the river, picked under the
# view's centre (as a click there picks it) and focused: its white wireframe
# box shows around the centre (tests/host/city_focus.sh checks it).
# shellcheck disable=SC2046
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" \
    "$HOST" "$KIND" --size 320x240 --store build/demo/default.store \
    $(cat build/demo/city-focus.args) --focus-centre --capture build/demo/city-focus.png
echo "logs: build/demo/logs"
