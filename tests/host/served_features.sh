#!/usr/bin/env bash
# The host prints a layer of the feature web service: orbelune-serve serves a
# GeoPackage of 2,500 points GDAL makes here, and `orbelune-host --features`
# must print the layer's definition and its feature count.
#   served_features.sh HOST SERVE STORE
set -euo pipefail
HOST=$1
SERVE=$2
STORE=$3
WORK=$(mktemp -d)
SERVE_PID=""
cleanup() {
    if [[ -n "$SERVE_PID" ]]; then kill "$SERVE_PID" 2>/dev/null || true; wait "$SERVE_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT
awk 'BEGIN { print "lon,lat,ID,NAME,V";
             for (i = 0; i < 2500; ++i)
                 printf "%.3f,%.3f,%d,p%d,%.1f\n", -180 + (i % 50) * 7.2, -88 + int(i / 50) * 3.5, i, i, i / 2 }' \
    >"$WORK/points.csv"
ogr2ogr -q -f GPKG "$WORK/points.gpkg" "$WORK/points.csv" -nln roads \
    -oo X_POSSIBLE_NAMES=lon -oo Y_POSSIBLE_NAMES=lat -oo KEEP_GEOM_COLUMNS=NO \
    -oo AUTODETECT_TYPE=YES -a_srs EPSG:4326
"$SERVE" --features "$WORK/points.gpkg" >"$WORK/serve.txt" &
SERVE_PID=$!
# The first line is "127.0.0.1:<port>" once the server listens.
for _ in $(seq 600); do
    if [[ -s "$WORK/serve.txt" ]]; then break; fi
    sleep 0.1
done
SERVED=$(head -n 1 "$WORK/serve.txt")
[[ -n "$SERVED" ]] || { echo "orbelune-serve did not start"; exit 1; }
cp /usr/share/xplanet/images/earth.jpg "$WORK/Navigation.jpg"
export ORBELUNE_HOST_MODULE_DIR=$WORK ORBELUNE_ENGINE_MODULE_DIR=$WORK
"$HOST" --offscreen --size 160x120 --frames 2 --store "$STORE" --features "$SERVED/roads" \
    >"$WORK/out.txt" 2>&1 || { cat "$WORK/out.txt"; exit 1; }
cat "$WORK/out.txt"
grep -qx "features: roads@$SERVED FID fid, shape GEOM, shape type 48" "$WORK/out.txt"
grep -qx "  field ID type 31" "$WORK/out.txt"
grep -qx "  field NAME type 11" "$WORK/out.txt"
grep -qx "  field V type 33" "$WORK/out.txt"
grep -qx "  count 2500" "$WORK/out.txt"
