#!/usr/bin/env bash
# Sets up the machine, builds the demo host and runs a viewer for a few
# seconds, captures the screen into build/demo/capture.png, then prints the
# frame count and rate the viewer logged.
#   scripts/demo.sh                 off-screen, 3 seconds
#   scripts/demo.sh --seconds 10    longer
#   scripts/demo.sh --x11           a real X11 window (needs DISPLAY, e.g. under xvfb-run)
# The window opens the demo terrain (built on the first run) and flies to it;
# the run then ends when the flight arrives.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh
cmake -S . -B build -G Ninja >/dev/null
cmake --build build --target orbelune-host orbelune-default-store orbelune-terrain -j 4

KIND=--offscreen
ARGS=()
for arg in "$@"; do
    if [[ "$arg" == "--x11" ]]; then KIND=--x11; else ARGS+=("$arg"); fi
done
if [[ ${#ARGS[@]} -eq 0 ]]; then ARGS=(--seconds 3); fi
if [[ " ${ARGS[*]} " != *" --capture "* ]]; then ARGS+=(--capture build/demo/capture.png); fi

mkdir -p build/demo
# The world image lies beside the engine as "Navigation.jpg"; the default
# store holds the HUD images.
cp /usr/share/xplanet/images/earth.jpg build/demo/Navigation.jpg
# The demo terrain, built when missing: a seeded synthetic DEM of ours and the
# world image, georeferenced, as its imagery. Nothing is downloaded.
if [[ ! -f build/demo/demo.terrain ]]; then
    build/tools/terrain/orbelune-terrain --demo-dem build/demo/demo-dem.tif --seed 23
    gdal_translate -q -of GTiff -a_srs EPSG:4326 -a_ullr -180 90 180 -90 \
        build/demo/Navigation.jpg build/demo/world.tif
    build/tools/terrain/orbelune-terrain --dem build/demo/demo-dem.tif \
        --image build/demo/world.tif --out build/demo/demo.terrain
fi
if [[ " ${ARGS[*]} " != *" --store "* ]]; then ARGS+=(--store build/demo/default.store); fi
# The window opens the demo terrain and flies to look down on it.
if [[ " ${ARGS[*]} " != *" --terrain "* ]]; then ARGS+=(--terrain build/demo/demo.terrain); fi
ORBELUNE_HOST_MODULE_DIR="$PWD/build/demo" ORBELUNE_ENGINE_MODULE_DIR="$PWD/build/demo" \
    build/tools/host/orbelune-host "$KIND" "${ARGS[@]}"
echo "logs: build/demo/logs"
