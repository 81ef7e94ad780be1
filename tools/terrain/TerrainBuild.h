#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "terrain/TilePyramid.h"

// A raster warped to EPSG:4326 and held in memory: heights (one float per
// pixel) or an RGB image (three bytes per pixel). The geotransform is in
// degrees, rows from north.
struct GeoRaster {
    int width = 0;
    int height = 0;
    double transform[6] = {};
    std::vector<float> heights;
    std::vector<uint8_t> rgb;

    double West() const { return transform[0]; }
    double North() const { return transform[3]; }
    double East() const { return transform[0] + width * transform[1]; }
    double South() const { return transform[3] + height * transform[5]; }
};

// Opens a georeferenced raster, warps it to EPSG:4326 (bilinear) and reads
// it. False with one clear message for an unreadable file, a raster without
// georeferencing or without a usable band. No-data heights become 0.
bool LoadDem(const std::string &path, GeoRaster &raster, std::string &error);
bool LoadImage(const std::string &path, GeoRaster &raster, std::string &error);

// Bilinear sampling of a raster at the sample positions of one tile: the
// weights of each column and row are worked out once per tile. Inside the
// raster the heights of a plane come out exactly (the outer half pixel
// extrapolates from the edge pixels); outside it heights are 0 and pixels
// opaque black.
class TileSampler {
public:
    // 17 x 17 heights at the tile's grid samples (edges included), row 0
    // north. True when any sample lies inside the raster.
    bool SampleGrid(const GeoRaster &dem, const GeoRect &tileDegrees, float *grid);
    // 256 x 256 opaque RGBA at the tile's pixel centres, row 0 north.
    bool SampleImage(const GeoRaster &image, const GeoRect &tileDegrees, uint8_t *rgba);

private:
    struct Axis {
        std::vector<int> first;
        std::vector<float> fraction;
        std::vector<uint8_t> inside;
        bool any = false;
    };
    static void MakeAxis(Axis &axis, int count, double start, double step, double origin,
                         double pixel, int size);
    Axis m_columns, m_rows;
};

struct TerrainBuildOptions {
    std::string demPath;
    std::vector<std::string> imagePaths;
    std::string outPath;
    int minLevel = 0;
    int maxLevel = -1; // -1: each half down to its rasters' resolution
    std::wstring password;
    // (done, total) after each tile.
    std::function<void(size_t, size_t)> progress;
};

// The name a built terrain is registered under: the output file's name.
std::wstring TerrainLayerName(const std::string &outPath);

// Builds the terrain store. False with one clear message; then no file is
// left at the output path (an earlier terrain there stays untouched).
bool BuildTerrain(const TerrainBuildOptions &options, std::string &error);

// The finest level whose tiles are at least as fine as the rasters (a grid
// sample per DEM pixel, an image pixel per image pixel), at most 18.
int FinestLevel(const GeoRaster *dem, const std::vector<GeoRaster> &images);

// Writes the demo's synthetic DEM: a GeoTIFF in EPSG:4326 over the box
// (degrees) of width x height float heights, mountains placed by `seed`,
// 0 along its border. False with a message when it cannot be written.
bool WriteSyntheticDem(const std::string &path, double west, double south, double east,
                       double north, int width, int height, uint32_t seed, std::string &error);
