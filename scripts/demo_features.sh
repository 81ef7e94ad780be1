#!/usr/bin/env bash
# Makes the demo's feature layers in a folder from the world-atlas TopoJSON
# files that scripts/setup.sh keeps in its cache (nothing when they are
# missing), with their style documents:
#   land-50m-outlines.shp  the land-50m polygons' outlines as line strings
#   coast-style.xml        cyan 3D lines 300 m above the ground
# Files already there are kept.
#   scripts/demo_features.sh FOLDER
set -euo pipefail
DIR=$1
ATLAS="${ORBELUNE_DATA_CACHE:-$HOME/.cache/orbelune}/world-atlas/package"

if [[ ! -f "$DIR/land-50m-outlines.shp" && -f "$ATLAS/land-50m.json" ]]; then
    ogr2ogr -q -f "ESRI Shapefile" "$DIR/land-50m-outlines.shp" "$ATLAS/land-50m.json" land \
        -explodecollections -nlt MULTILINESTRING -a_srs EPSG:4326
fi
if [[ ! -f "$DIR/coast-style.xml" ]]; then
    cat >"$DIR/coast-style.xml" <<'XML'
<?xml version="1.0"?>
<FeatureLayer>
<Visibility><Value>True</Value></Visibility>
<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>
<Altitude Order="0"><Absolute><Value>300</Value></Absolute></Altitude>
<Style><Polyline LineStyle="Solid"><LineColor><Value>ffffff00</Value></LineColor><LineWidth><Value>0</Value></LineWidth></Polyline></Style>
</FeatureLayer>
XML
fi
