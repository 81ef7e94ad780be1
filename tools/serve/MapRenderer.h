#pragma once

#include <mutex>
#include <string>

#include <gdal.h>

// Cuts PNG images out of one raster with GDAL: any extent of any spatial
// reference, bilinear, RGB; outside the raster black.
class MapRenderer {
public:
    // False when the raster does not open.
    bool Open(const std::string &path);
    ~MapRenderer();

    // PNG bytes of the extent (minx, miny, maxx, maxy in `srs`, an EPSG code
    // such as "EPSG:4326" or WKT) at width x height; empty on failure.
    std::string Render(const std::string &srs, double minX, double minY, double maxX, double maxY,
                       int width, int height);

    // The raster's bounds and pixel size in EPSG:4326 (longitude first).
    double west = 0, south = 0, east = 0, north = 0, resolution = 0;

private:
    GDALDatasetH m_dataset = nullptr;
    // GDAL dataset handles serve one thread at a time.
    std::mutex m_mutex;
    int m_serial = 0;
};
