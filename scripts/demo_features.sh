#!/usr/bin/env bash
# Makes the demo's feature layers in a folder from the world-atlas TopoJSON
# files that scripts/setup.sh keeps in its cache (nothing when they are
# missing), with their style documents:
#   land-50m-outlines.shp  the land-50m polygons' outlines as line strings
#   coast-style.xml        cyan 3D lines 300 m above the ground
#   country-points.gpkg    a point on the surface of every country of
#                          countries-110m (SQLite dialect, ST_PointOnSurface)
#   cylinder-style.xml     a red cylinder at each point, 30 km wide, 150 km high
#   icon.png               a 32 x 32 orange picture made with GDAL
#   icon-style.xml         an icon on top of each cylinder (written each run:
#                          it names icon.png by its absolute path)
#   countries-50m.shp      the countries-50m polygons, one multipolygon each
#   countries-style.xml    their borders draped on the ground in yellow,
#                          unfilled
# Files already there are kept.
#   scripts/demo_features.sh FOLDER
set -euo pipefail
DIR=$1
ATLAS="${ORBELUNE_DATA_CACHE:-$HOME/.cache/orbelune}/world-atlas/package"

if [[ ! -f "$DIR/land-50m-outlines.shp" && -f "$ATLAS/land-50m.json" ]]; then
    ogr2ogr -q -f "ESRI Shapefile" "$DIR/land-50m-outlines.shp" "$ATLAS/land-50m.json" land \
        -explodecollections -nlt MULTILINESTRING -a_srs EPSG:4326
fi
if [[ ! -f "$DIR/countries-50m.shp" && -f "$ATLAS/countries-50m.json" ]]; then
    ogr2ogr -q -f "ESRI Shapefile" "$DIR/countries-50m.shp" "$ATLAS/countries-50m.json" countries \
        -nlt MULTIPOLYGON -a_srs EPSG:4326 -lco ENCODING=UTF-8
fi
if [[ ! -f "$DIR/countries-style.xml" ]]; then
    cat >"$DIR/countries-style.xml" <<'XML'
<?xml version="1.0"?>
<FeatureLayer>
<Visibility><Value>True</Value></Visibility>
<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>
<Altitude Order="0"><ClampToGround><Value>0</Value></ClampToGround></Altitude>
<Style><Polygon2D><LineColor><Value>ff00ffff</Value></LineColor><FillColor><Value>00000000</Value></FillColor></Polygon2D></Style>
</FeatureLayer>
XML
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

if [[ ! -f "$DIR/country-points.gpkg" && -f "$ATLAS/countries-110m.json" ]]; then
    ogr2ogr -q -f GPKG "$DIR/country-points.gpkg" "$ATLAS/countries-110m.json" -dialect SQLite \
        -sql "SELECT ST_PointOnSurface(geometry) AS geometry, name FROM countries" \
        -nln points -nlt POINT -a_srs EPSG:4326
fi
if [[ ! -f "$DIR/cylinder-style.xml" ]]; then
    cat >"$DIR/cylinder-style.xml" <<'XML'
<?xml version="1.0"?>
<FeatureLayer>
<Visibility><Value>True</Value></Visibility>
<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>
<Altitude Order="0"><Absolute><Value>0</Value></Absolute></Altitude>
<Style><Cylinder><LineColor><Value>ff000080</Value></LineColor><FillColor><Value>ff0000ff</Value></FillColor><Radius><Value>30000</Value></Radius><Height><Value>150000</Value></Height><NumberofSegments><Value>24</Value></NumberofSegments></Cylinder></Style>
</FeatureLayer>
XML
fi
if [[ ! -f "$DIR/icon.png" ]]; then
    gdal_create -q -of PNG -outsize 32 32 -bands 4 -ot Byte \
        -burn 255 -burn 140 -burn 0 -burn 255 "$DIR/icon.png"
fi
ICON=$(cd "$DIR" && pwd)/icon.png
cat >"$DIR/icon-style.xml" <<XML
<?xml version="1.0"?>
<FeatureLayer>
<Visibility><Value>True</Value></Visibility>
<LOD><Min><Value>0</Value></Min><Max><Value>100000000</Value></Max></LOD>
<Altitude Order="0"><Absolute><Value>160000</Value></Absolute></Altitude>
<Style><ImageLabel LockMode="Decal" VAlign="Bottom" HAlign="Center" LimitGrowth="false"><URL><Value>$ICON</Value></URL><Scale><Value>3000</Value></Scale></ImageLabel></Style>
</FeatureLayer>
XML
