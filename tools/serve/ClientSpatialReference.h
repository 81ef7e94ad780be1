#pragma once

#include <string>

class OGRSpatialReference;

// A spatial reference a client names in a request: "EPSG:<code>" or WKT
// (1 or 2), nothing else. GDAL's general user input also fetches URLs and
// opens files named in the text; neither form here reaches the network or
// the file system. False (and `srs` unusable) for anything else.
bool ParseClientSpatialReference(const std::string &text, OGRSpatialReference &srs);
