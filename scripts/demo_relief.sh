#!/usr/bin/env bash
# Makes the demo terrain and its draped colour relief in a folder, and writes
# the host's arguments for the relief view into FOLDER/relief.args:
#   demo-dem.tif   a seeded synthetic DEM of ours (6-10 E, 44-47 N)
#   world.tif      FOLDER/Navigation.jpg georeferenced over the whole Earth
#   demo.terrain   the terrain store built from both
#   relief.tif     a gdaldem colour relief of the DEM, draped over the terrain
# Files already there are kept. Nothing is downloaded.
#   scripts/demo_relief.sh TERRAIN_TOOL FOLDER
set -euo pipefail
TOOL=$1
DIR=$2

if [[ ! -f "$DIR/demo.terrain" ]]; then
    "$TOOL" --demo-dem "$DIR/demo-dem.tif" --seed 23
    gdal_translate -q -of GTiff -a_srs EPSG:4326 -a_ullr -180 90 180 -90 \
        "$DIR/Navigation.jpg" "$DIR/world.tif"
    "$TOOL" --dem "$DIR/demo-dem.tif" --image "$DIR/world.tif" --out "$DIR/demo.terrain"
fi
if [[ ! -f "$DIR/relief.tif" ]]; then
    # Heights in metres to red, green, blue: lowland green to snow.
    printf '%s\n' '0 46 110 60' '800 110 160 70' '1800 190 170 110' '3000 140 100 70' \
        '4500 235 235 235' '6000 255 255 255' >"$DIR/relief-colours.txt"
    gdaldem color-relief -q "$DIR/demo-dem.tif" "$DIR/relief-colours.txt" "$DIR/relief.tif"
fi
# A red circle of 15 km clamped to the slopes; solids standing on the
# terrain in a row south-west of it with a pipe above them, and a draped
# ellipse, filled arc and arrow beside the circle; the camera 120 km from a
# point south-west of it, tilted 60 degrees, heading 20 degrees; the capture
# waits for the settled terrain, over which the host then prints the lengths
# of both best paths between two points near the circle.
echo "--terrain $DIR/demo.terrain --relief --drape $DIR/relief.tif --circle 8.2,45.6,15000" \
    "--shapes 7.65,45.35" \
    "--fly 8.0,45.4,120000,60,20 --fly-time 1000 --settle --best-path 8.1,45.45,8.3,45.6" \
    >"$DIR/relief.args"
