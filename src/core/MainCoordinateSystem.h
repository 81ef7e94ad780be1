#pragma once

// The engine's main coordinate system: geographic WGS 84 in degrees, as the
// usual WKT of EPSG 4326. Every raster is compared with it and reprojected
// into it when it differs; the text never changes.
inline constexpr const char kMainCoordinateSystemWKT[] =
    "GEOGCS[\"WGS 84\",DATUM[\"WGS_1984\",SPHEROID[\"WGS "
    "84\",6378137,298.257223563,AUTHORITY[\"EPSG\",\"7030\"]],TOWGS84[0,0,0,0,0,0,0],"
    "AUTHORITY[\"EPSG\",\"6326\"]],PRIMEM[\"Greenwich\",0,AUTHORITY[\"EPSG\",\"8901\"]],"
    "UNIT[\"degree\",0.0174532925199433,AUTHORITY[\"EPSG\",\"9108\"]],AUTHORITY[\"EPSG\","
    "\"4326\"]]";
