#!/usr/bin/env bash
# Makes the demo terrain and its draped colour relief in a folder, and writes
# the host's arguments for the relief view into FOLDER/relief.args:
#   demo-dem.tif   a seeded synthetic DEM of ours (6-10 E, 44-47 N)
#   world.tif      FOLDER/Navigation.jpg georeferenced over the whole Earth
#   demo.terrain   the terrain store built from both
#   relief.tif     a gdaldem colour relief of the DEM, draped over the terrain
#   tower.obj      a red tower 2 km high (with tower.mtl), placed with the
#                  OBJ importer plug-in, which is copied into FOLDER/plugin
#   clip.avi       2 s of video the tool writes, projected by the media view
#   city.store     the tool's generated city: a scene layer of about 3,800
#                  textured buildings, a river and trees on its banks
#   places.txt     the host's arguments for a lake in a valley and a block
#                  on a slope of the DEM
# and the host's arguments for the media view into FOLDER/media.args, for
# the city view into FOLDER/city.args and for the city focus view (a
# building under its centre) into FOLDER/city-focus.args.
# Files already there are kept. Nothing is downloaded.
#   scripts/demo_relief.sh TERRAIN_TOOL FOLDER [OBJ_PLUGIN]
set -euo pipefail
TOOL=$1
DIR=$2
PLUGIN=${3:-}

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
if [[ ! -f "$DIR/clip.avi" ]]; then
    "$TOOL" --demo-clip "$DIR/clip.avi"
fi
if [[ ! -f "$DIR/city.store" ]]; then
    "$TOOL" --demo-city "$DIR/city.store"
fi
MODEL_ARGS=""
if [[ -n "$PLUGIN" ]]; then
    # Only a folder and library of the running user that no one else may
    # write are loaded.
    mkdir -p "$DIR/plugin"
    chmod 700 "$DIR/plugin"
    install -m 700 "$PLUGIN" "$DIR/plugin/orbelune-obj.so"
    # A square tower 1.5 km across and 2 km high standing on its base (x west,
    # y south, z up), red.
    printf '%s\n' 'newmtl red' 'Kd 0.9 0.1 0.1' >"$DIR/tower.mtl"
    {
        echo 'mtllib tower.mtl'
        for i in 0 1 2 3 4 5 6 7; do
            echo "v $(((i & 1) ? 750 : -750)) $(((i & 2) ? 750 : -750)) $(((i & 4) ? 2000 : 0))"
        done
        echo 'usemtl red'
        printf '%s\n' 'f 1 3 4 2' 'f 5 6 8 7' 'f 1 2 6 5' 'f 3 7 8 4' 'f 1 5 7 3' 'f 2 4 8 6'
    } >"$DIR/tower.obj"
    MODEL_ARGS="--model 7.95,45.55,$DIR/tower.obj"
fi
# grid_places WEST SOUTH COLUMNS ROWS: "lon lat height" of the DEM at the
# points of a grid 0.05 degrees apart, row by row from the south-west.
grid_places() {
    awk -v w="$1" -v s="$2" -v n="$3" -v m="$4" 'BEGIN {
        for (j = 0; j < m; j++) for (i = 0; i < n; i++)
            printf "%.2f %.3f\n", w + i * 0.05, s + j * 0.05 }' >"$DIR/grid.txt"
    gdallocationinfo -valonly -geoloc "$DIR/demo-dem.tif" <"$DIR/grid.txt" |
        paste -d ' ' "$DIR/grid.txt" -
}
# The lowest place of the DEM east of the row of shapes (a grid over
# 7.6-8.5 E, 45.3-45.7 N, first of equals) gets a 5 km lake 60 m above the
# valley's floor; the steepest place south of the row (7.6-8.5 E,
# 45.15-45.3 N, by the differences to its four neighbours) a 3 km block
# 900 m high.
if [[ ! -f "$DIR/places.txt" ]]; then
    lake=$(grid_places 7.6 45.3 19 9 | awk '
        NR == 1 || $3 < h { lon = $1; lat = $2; h = $3 }
        END { printf "%s,%s,5000,%.0f", lon, lat, h + 60 }')
    block=$(grid_places 7.6 45.15 19 4 | awk '
        { lon[NR - 1] = $1; lat[NR - 1] = $2; h[NR - 1] = $3 }
        END {
            n = 19; best = -1
            for (j = 1; j < NR / n - 1; j++) for (i = 1; i < n - 1; i++) {
                k = j * n + i
                g = (h[k + 1] - h[k - 1]) ^ 2 + (h[k + n] - h[k - n]) ^ 2
                if (g > best) { best = g; steep = k }
            }
            printf "%s,%s,3000,900", lon[steep], lat[steep]
        }')
    echo "--lake $lake --slope-block $block" >"$DIR/places.txt"
fi
# A red circle of 15 km clamped to the slopes; solids standing on the
# terrain in a row south-west of it with a pipe above them, and a draped
# ellipse, filled arc and arrow beside the circle; a 6 km hole through the
# terrain north-west of the circle, through which the background shows, and
# a 6 km terrace flattened to 3170 m into the slope east of it; the camera
# 120 km from a point south-west of the circle, tilted 60 degrees, heading 20 degrees; the capture
# waits for the settled terrain, over which the host then prints the lengths
# of both best paths between two points near the circle and draws the
# geodesic one as a line clamped to the terrain; with the plug-in,
# the red tower between the solids and the circle; the lake and the block
# on the slope found above.
echo "--terrain $DIR/demo.terrain --relief --drape $DIR/relief.tif --circle 8.2,45.6,15000" \
    "--shapes 7.65,45.35 $MODEL_ARGS --hole 8.5,45.25,10000 --terrace 7.75,45.6,10000,4700" \
    "$(cat "$DIR/places.txt") --fly 8.0,45.4,120000,60,20 --fly-time 1000 --settle" \
    "--best-path 8.1,45.45,8.3,45.6" >"$DIR/relief.args"
# The media view: the clip projected straight down from 25 km over a point
# north-east of the tower, smoke rising from the tower's roof, seen as the
# relief view sees the scene, once the terrain has settled.
echo "--terrain $DIR/demo.terrain --relief --drape $DIR/relief.tif $MODEL_ARGS" \
    "--video 8.05,45.62,25000,$DIR/clip.avi --smoke --fly 8.0,45.4,120000,60,20 --fly-time 1000" \
    "--settle" >"$DIR/media.args"
# The city view: the generated city on the flat globe over the demo
# terrain's imagery, seen from 700 m, tilted 65 degrees, heading 20 degrees,
# down the river; the capture waits until the city has no request pending.
echo "--terrain $DIR/demo.terrain --city $DIR/city.store --fly 8.3,45.3,700,65,20 --fly-time 0" \
    "--settle" >"$DIR/city.args"
# The same view turned onto a building east of the river, under the view's
# centre, which the city focus picks.
echo "--terrain $DIR/demo.terrain --city $DIR/city.store --fly 8.3008,45.3001,350,65,20" \
    "--fly-time 0 --settle" >"$DIR/city-focus.args"
