#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gdal.h>

// Rasters made by GDAL for the raster tests (nothing is downloaded).
namespace rastertest {

// EPSG:4326 and UTM zone 33N as WKT.
std::string Wgs84Wkt();
std::string Utm33Wkt();

struct RasterRecipe {
    int width = 16;
    int height = 16;
    int bands = 3;
    GDALDataType type = GDT_Byte;
    // Without a value the file gets no geo-transform.
    std::optional<std::vector<double>> geoTransform = std::vector<double>{0, 1, 0, 0, 0, -1};
    std::string wkt = Wgs84Wkt();
    // Per band; none when missing.
    std::vector<std::optional<double>> noData;
    // A palette of 256 entries on band 1 (entry i = (i, 255 - i, i / 2)).
    bool palette = false;
    // Value of (band, column, row); 0 by default.
    std::function<double(int, int, int)> value;
    // "GTiff" unless stated.
    std::string driver = "GTiff";
    std::vector<std::string> creationOptions;
};

// Writes the raster to `path` (UTF-8); true on success.
bool MakeRaster(const std::filesystem::path &path, const RasterRecipe &recipe);

// A GeoPackage holding one raster table per name (EPSG:4326 RGB).
bool MakeGeoPackage(const std::filesystem::path &path, const std::vector<std::string> &tables);

// Registers GDAL's drivers once for the test program.
void EnsureGdal();

} // namespace rastertest
