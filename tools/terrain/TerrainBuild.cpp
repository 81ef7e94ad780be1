/*
 * Turns an elevation raster and optional images into a tiled terrain store, and can also write a
 * made-up elevation raster as demo input. The loaders warp each raster to degrees and read it
 * whole into a GeoRaster; level choice and tile ranges then follow from the rasters' resolution
 * and extent. BuildTerrain works out the ranges of both halves (heights and images) first, because
 * the layer is registered with them, then samples, packs and stores tile by tile. Everything goes
 * into one batch of a partial file that takes the output's place only after the commit. Failures
 * come back as false with a message in the error argument.
 */
#include "TerrainBuild.h"

#include <cpl_conv.h>
#include <gdal.h>
#include <gdalwarper.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <memory>
#include <random>
#include <system_error>

#include "core/MathConstants.h"
#include "platform/dataengine/KelvoranWriter.h"
#include "platform/dataengine/TerrainPackage.h"
#include "platform/gdalbuild/QuietGdalErrors.h"
#include "terrain/CTerrainRegion.h"

namespace {

// Bounds both the levels a caller gives and those derived from resolution. The number is repeated
// in BuildTerrain's error text and in the command line's level check, so they must change
// together.
constexpr int kMaxLevel = 18;
constexpr int kGridSide = TerrainPackage::kGridSide;
constexpr int kImageSide = TerrainPackage::kImageSide;
// Side of a level 0 tile in degrees: eight roots span the longitudes and four the latitudes.
// RangeOf also has it as a literal 45.0.
constexpr double kRootDegrees = 45.0;
// 512 MB of heights, 384 MB of colours.
constexpr size_t kMaxRasterSamples = size_t(1) << 27;

// GDAL's handles are plain void pointers, so the owning pointer needs this deleter. For a dataset
// being written, closing is also what flushes it to disk.
struct DatasetCloser {
    void operator()(void *dataset) const { GDALClose(dataset); }
};
using Dataset = std::unique_ptr<void, DatasetCloser>;

// Opens and warps to EPSG:4326; the warped dataset keeps the source open.
Dataset OpenWarped(const std::string &path, Dataset &source, std::string &error) {
    GDALAllRegister();
    source.reset(GDALOpen(path.c_str(), GA_ReadOnly));
    if (!source) {
        error = "cannot read " + path;
        return nullptr;
    }
    double transform[6];
    // The string belongs to the source dataset: it must not be freed and is valid only while the
    // source is open.
    const char *projection = GDALGetProjectionRef(source.get());
    if (GDALGetGeoTransform(source.get(), transform) != CE_None || !projection || !*projection) {
        error = path + " has no georeferencing";
        return nullptr;
    }
    // Only band 1 is tested for complex samples; it is the band the heights come from and the
    // first one used for colours.
    if (GDALGetRasterCount(source.get()) < 1 ||
        GDALDataTypeIsComplex(GDALGetRasterDataType(GDALGetRasterBand(source.get(), 1)))) {
        error = path + " has no usable band";
        return nullptr;
    }
    OGRSpatialReference wgs84;
    wgs84.importFromEPSG(4326);
    // EPSG:4326 by definition puts latitude first, while GeoRaster takes x as longitude and y as
    // latitude.
    wgs84.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    char *wkt = nullptr;
    wgs84.exportToWkt(&wkt);
    // The result is virtual: no pixel is warped until a loader reads it, and those reads go
    // through the source. The error threshold of 0.0 asks for exact coordinate transformation
    // instead of an approximated one.
    Dataset warped(
        GDALAutoCreateWarpedVRT(source.get(), projection, wkt, GRA_Bilinear, 0.0, nullptr));
    CPLFree(wkt);
    if (!warped)
        error = path + " cannot be warped to EPSG:4326";
    return warped;
}

// Fills in size and geotransform and enforces what the later arithmetic relies on: a positive
// column step, a negative row step and no rotation. FinestLevel takes logarithms of these steps
// and MakeAxis divides by them. On failure the raster may be partly filled.
bool ReadGeometry(void *warped, GeoRaster &raster, const std::string &path, std::string &error) {
    raster.width = GDALGetRasterXSize(warped);
    raster.height = GDALGetRasterYSize(warped);
    // Without a geotransform GDAL supplies a default whose row step is +1, which the sign test
    // below rejects.
    GDALGetGeoTransform(warped, raster.transform);
    // North-up without rotation is what a warp to EPSG:4326 gives.
    if (raster.width <= 0 || raster.height <= 0 || raster.transform[2] != 0.0 ||
        raster.transform[4] != 0.0 || raster.transform[1] <= 0.0 || raster.transform[5] >= 0.0) {
        error = path + " has no usable extent";
        return false;
    }
    // The samples are read whole: a header may declare far more than the
    // file holds (or the machine's memory), so the count is checked first.
    const size_t samples = size_t(raster.width) * size_t(raster.height);
    // The product was formed in size_t, so large sides do not overflow int. A raster of 16384 x
    // 8192 is exactly 2^27 samples and still passes; one more column is refused.
    if (samples > kMaxRasterSamples) {
        error = path + " declares " + std::to_string(raster.width) + " x " +
                std::to_string(raster.height) + " samples in EPSG:4326; at most " +
                std::to_string(kMaxRasterSamples) +
                " are read (cut it into parts or lower its resolution)";
        return false;
    }
    return true;
}

double Clamp(double value, double low, double high) {
    return std::min(std::max(value, low), high);
}

// Columns and rows of the tiles of one root and level that a geographic
// box (degrees) touches; empty when it misses the root.
struct TileRange {
    // The defaults describe an empty range: both ends are inclusive, so last = -1 lies below first
    // = 0. BuildTerrain also relies on the -1 when it merges two ranges with max.
    int firstColumn = 0, lastColumn = -1, firstRow = 0, lastRow = -1;
    bool Empty() const { return lastColumn < firstColumn || lastRow < firstRow; }
    bool Contains(int x, int y) const {
        return x >= firstColumn && x <= lastColumn && y >= firstRow && y <= lastRow;
    }
};

// The union of raster extents. It is one rectangle, so gaps between separate images count as
// covered. It stays invalid until the first Add, and RangeOf answers an invalid box with an empty
// range, as happens when there are no images.
struct Box {
    double west = 0, east = 0, south = 0, north = 0;
    bool valid = false;
    void Add(const GeoRaster &r) {
        // The first raster replaces the zeros; merging with them would stretch the box to 0 E, 0
        // N.
        if (!valid) {
            *this = {r.West(), r.East(), r.South(), r.North(), true};
            return;
        }
        west = std::min(west, r.West());
        east = std::max(east, r.East());
        south = std::min(south, r.South());
        north = std::max(north, r.North());
    }
};

// Cuts the box to the root's square, then divides the distances from the root's north-west corner
// by the tile size. Rows count southwards.
TileRange RangeOf(const Box &box, int root, int level) {
    TileRange range;
    if (!box.valid)
        return range;
    // Roots are numbered eastwards from the north-west, eight to a row: root 10 has its west edge
    // at -180 + 45 * 2 = -90 and its north edge at 90 - 45 * 1 = 45.
    const double rootWest = -180.0 + kRootDegrees * (root % 8);
    const double rootNorth = 90.0 - kRootDegrees * (root / 8);
    const double west = std::max(box.west, rootWest), east = std::min(box.east, rootWest + 45.0);
    const double north = std::min(box.north, rootNorth),
                 south = std::max(box.south, rootNorth - 45.0);
    // A box that merely touches the root's edge has no area in it and yields no tiles.
    if (west >= east || south >= north)
        return range;
    const int n = 1 << level;
    const double size = kRootDegrees / n;
    // For a box from 6 E to 10 E in root 4 (west edge 0) at level 4, tiles are 2.8125 degrees
    // wide: floor(2.13) gives first column 2 and ceil(3.56) - 1 gives last column 3.
    range.firstColumn = int(Clamp(std::floor((west - rootWest) / size), 0, n - 1));
    // Ceil minus one keeps an edge lying exactly on a tile border out of the next tile: one tile
    // width from the root's edge gives ceil(1) - 1 = 0. The clamp absorbs rounding at the root's
    // own borders.
    range.lastColumn = int(Clamp(std::ceil((east - rootWest) / size) - 1, 0, n - 1));
    range.firstRow = int(Clamp(std::floor((rootNorth - north) / size), 0, n - 1));
    range.lastRow = int(Clamp(std::ceil((rootNorth - south) / size) - 1, 0, n - 1));
    return range;
}

// GetRect's edges are scaled from radians, since the rasters' geotransforms are in degrees.
GeoRect TileDegrees(int root, int level, int x, int y) {
    const GeoRect r = GetRect(root, level, x, y);
    const double toDegrees = kmt::math::kRadToDeg;
    return {r.west * toDegrees, r.east * toDegrees, r.south * toDegrees, r.north * toDegrees};
}

// Removes the store file (unless only its side files) and the files SQLite
// keeps beside it.
void RemoveStore(const std::filesystem::path &path, bool sideFilesOnly = false) {
    // Errors are dropped on purpose: usually some of these files do not exist.
    std::error_code ignored;
    for (const char *suffix : {"", "-wal", "-shm", "-journal"})
        if (*suffix || !sideFilesOnly)
            std::filesystem::remove(path.string() + suffix, ignored);
}

} // namespace

bool LoadDem(const std::string &path, GeoRaster &raster, std::string &error) {
    QuietGdalErrors quiet;
    // Declared before the warped dataset so that it is destroyed after it; the virtual dataset
    // reads through the source until it is closed.
    Dataset source;
    Dataset warped = OpenWarped(path, source, error);
    if (!warped || !ReadGeometry(warped.get(), raster, path, error))
        return false;
    GDALRasterBandH band = GDALGetRasterBand(warped.get(), 1);
    int hasNoData = 0;
    const double noData = GDALGetRasterNoDataValue(band, &hasNoData);
    raster.heights.assign(size_t(raster.width) * raster.height, 0.0f);
    if (GDALRasterIO(band, GF_Read, 0, 0, raster.width, raster.height, raster.heights.data(),
                     raster.width, raster.height, GDT_Float32, 0, 0) != CE_None) {
        error = "cannot read the heights of " + path;
        return false;
    }
    // The no-data value is rounded to float before comparing because the heights were read as
    // floats: a no-data of 0.1 would never equal its float form otherwise. A NaN no-data value
    // equals nothing, itself included, and is caught by the finiteness test.
    for (float &h : raster.heights)
        if (!std::isfinite(h) || (hasNoData && double(h) == double(float(noData))))
            h = 0.0f;
    return true;
}

bool LoadImage(const std::string &path, GeoRaster &raster, std::string &error) {
    QuietGdalErrors quiet;
    Dataset source;
    Dataset warped = OpenWarped(path, source, error);
    if (!warped || !ReadGeometry(warped.get(), raster, path, error))
        return false;
    const int bands = GDALGetRasterCount(warped.get());
    // Grey (and grey with alpha) images fill all three colours from band 1.
    int bandMap[3] = {1, 1, 1};
    // Bands 1 to 3 are taken as red, green and blue in that order; a fourth band, such as alpha,
    // is not read.
    if (bands >= 3)
        bandMap[1] = 2, bandMap[2] = 3;
    raster.rgb.assign(size_t(raster.width) * raster.height * 3, 0);
    // The spacings (3 bytes per pixel, 3 * width per row, 1 per band) interleave the colours, so
    // pixel (x, y) starts at byte 3 * (y * width + x), as SampleImage expects.
    if (GDALDatasetRasterIO(warped.get(), GF_Read, 0, 0, raster.width, raster.height,
                            raster.rgb.data(), raster.width, raster.height, GDT_Byte, 3, bandMap, 3,
                            3 * raster.width, 1) != CE_None) {
        error = "cannot read the pixels of " + path;
        return false;
    }
    return true;
}

// Works out, for each sample position along one axis, the lower of the two neighbouring pixels,
// the weight of the upper one and whether the position lies in the raster. For rows both step and
// pixel are negative, so their quotient still grows southwards.
void TileSampler::MakeAxis(Axis &axis, int count, double start, double step, double origin,
                           double pixel, int size) {
    axis.first.resize(count);
    axis.fraction.resize(count);
    axis.inside.resize(count);
    // The axes are members reused from tile to tile, so the flag must be cleared each time.
    axis.any = false;
    for (int i = 0; i < count; ++i) {
        // Position in pixel units, pixel k's centre at k.
        const double p = (start + i * step - origin) / pixel - 0.5;
        // Pixel centres sit at 0 to size - 1, so the raster's outer edges are half a pixel beyond
        // them; both edges count as inside.
        const bool inside = p >= -0.5 && p <= size - 0.5;
        // Capping at size - 2 keeps first + 1 a valid pixel. In the outer half pixel the fraction
        // therefore leaves 0 to 1: with size 4, p = -0.25 gives first 0 and fraction -0.25, and p
        // = 3.25 gives first 2 and fraction 1.25. A single pixel has no neighbour and gets weight
        // 0.
        const int first = size < 2 ? 0 : std::clamp(int(std::floor(p)), 0, size - 2);
        axis.first[i] = first;
        axis.fraction[i] = size < 2 ? 0.0f : float(p - first);
        axis.inside[i] = inside;
        axis.any = axis.any || inside;
    }
}

bool TileSampler::SampleGrid(const GeoRaster &dem, const GeoRect &tile, float *grid) {
    // Samples lie on the tile's edges, so there is one interval fewer than samples, and adjoining
    // tiles sample their common border at the same positions. The row step is negative, running
    // from north to south.
    const double dx = (tile.east - tile.west) / (kGridSide - 1);
    const double dy = (tile.south - tile.north) / (kGridSide - 1);
    MakeAxis(m_columns, kGridSide, tile.west, dx, dem.West(), dem.transform[1], dem.width);
    MakeAxis(m_rows, kGridSide, tile.north, dy, dem.North(), dem.transform[5], dem.height);
    // With only one column or row the neighbour is the pixel itself, which keeps the reads inside
    // the array.
    const int step = dem.width > 1 ? 1 : 0;
    const size_t rowStep = dem.height > 1 ? size_t(dem.width) : 0;
    for (int r = 0; r < kGridSide; ++r) {
        const float fy = m_rows.fraction[r];
        const float *row0 = dem.heights.data() + size_t(m_rows.first[r]) * dem.width;
        const float *row1 = row0 + rowStep;
        for (int c = 0; c < kGridSide; ++c) {
            if (!m_rows.inside[r] || !m_columns.inside[c]) {
                grid[r * kGridSide + c] = 0.0f;
                continue;
            }
            const int i = m_columns.first[c];
            const float fx = m_columns.fraction[c];
            // Blends along the row first, then between rows: 100 and 200 at fx 0.25 give 125, 300
            // and 400 give 325, and fy 0.5 makes 225.
            const float top = row0[i] + (row0[i + step] - row0[i]) * fx;
            const float bottom = row1[i] + (row1[i + step] - row1[i]) * fx;
            grid[r * kGridSide + c] = top + (bottom - top) * fy;
        }
    }
    // Inside is decided per axis, so one inside column and one inside row are enough to prove an
    // inside sample.
    return m_columns.any && m_rows.any;
}

bool TileSampler::SampleImage(const GeoRaster &image, const GeoRect &tile, uint8_t *rgba) {
    // Pixels fill the tile side by side, so the step divides by the full count and the first
    // sample sits half a step in, unlike the height grid.
    const double dx = (tile.east - tile.west) / kImageSide;
    const double dy = (tile.south - tile.north) / kImageSide;
    MakeAxis(m_columns, kImageSide, tile.west + dx / 2, dx, image.West(), image.transform[1],
             image.width);
    MakeAxis(m_rows, kImageSide, tile.north + dy / 2, dy, image.North(), image.transform[5],
             image.height);
    const int step = image.width > 1 ? 3 : 0;
    const size_t rowStep = image.height > 1 ? size_t(image.width) * 3 : 0;
    for (int r = 0; r < kImageSide; ++r) {
        // Unlike heights, colours are not extrapolated: clamping repeats the edge pixel in the
        // outer half pixel. An extrapolated value could leave 0 to 255 and wrap when stored as a
        // byte.
        const float fy = std::clamp(m_rows.fraction[r], 0.0f, 1.0f);
        const uint8_t *row0 = image.rgb.data() + size_t(m_rows.first[r]) * image.width * 3;
        const uint8_t *row1 = row0 + rowStep;
        uint8_t *out = rgba + size_t(r) * kImageSide * 4;
        for (int c = 0; c < kImageSide; ++c, out += 4) {
            out[3] = 255; // copied into the terrain: transparency would be a hole
            if (!m_rows.inside[r] || !m_columns.inside[c]) {
                out[0] = out[1] = out[2] = 0;
                continue;
            }
            const size_t i = size_t(m_columns.first[c]) * 3;
            const float fx = std::clamp(m_columns.fraction[c], 0.0f, 1.0f);
            for (int k = 0; k < 3; ++k) {
                const float top = row0[i + k] + (row0[i + k + step] - row0[i + k]) * fx;
                const float bottom = row1[i + k] + (row1[i + k + step] - row1[i + k]) * fx;
                out[k] = uint8_t(std::lround(top + (bottom - top) * fy));
            }
        }
    }
    return m_columns.any && m_rows.any;
}

// For each raster, solves for the level at which the tile's sample spacing is no coarser than the
// raster's pixels, and takes the largest. With no rasters the answer is 0.
int FinestLevel(const GeoRaster *dem, const std::vector<GeoRaster> &images) {
    auto levelFor = [](const GeoRaster &r, int samplesPerTile) {
        // The finer of the two axes decides, so neither loses detail.
        const double resolution = std::min(r.transform[1], -r.transform[5]);
        // For a DEM with 0.005 degree pixels: 45 / (16 * 0.005) = 562.5, whose log2 is about 9.14,
        // so level 10 is chosen.
        const double level = std::log2(kRootDegrees / (samplesPerTile * resolution));
        // The small subtraction keeps a resolution that fits a level exactly from being pushed one
        // level deeper by rounding.
        return int(std::ceil(level - 1e-9));
    };
    int level = 0;
    if (dem)
        level = std::max(level, levelFor(*dem, kGridSide - 1));
    for (const GeoRaster &image : images)
        level = std::max(level, levelFor(image, kImageSide));
    return std::clamp(level, 0, kMaxLevel);
}

std::wstring TerrainLayerName(const std::string &outPath) {
    return kelvoran::TerrainLayerName(std::filesystem::path(outPath).wstring());
}

bool BuildTerrain(const TerrainBuildOptions &options, std::string &error) {
    // A negative maxLevel means automatic, so it is compared with minLevel only when it was given.
    if (options.minLevel < 0 || options.minLevel > kMaxLevel || options.maxLevel > kMaxLevel ||
        (options.maxLevel >= 0 && options.maxLevel < options.minLevel)) {
        error = "levels must lie within 0-18, the first not above the last";
        return false;
    }
    if (options.outPath.empty() || TerrainLayerName(options.outPath).empty()) {
        error = "no output file given";
        return false;
    }
    GeoRaster dem;
    if (!LoadDem(options.demPath, dem, error))
        return false;
    std::vector<GeoRaster> images(options.imagePaths.size());
    // Checked before the loop below reads any image into memory. The message spells out the limit,
    // so it has to follow the constant.
    if (images.size() > size_t(TerrainPackage::kMaxDOMLayers)) {
        error = "at most 9 images";
        return false;
    }
    for (size_t i = 0; i < images.size(); ++i)
        if (!LoadImage(options.imagePaths[i], images[i], error))
            return false;
    // Each half down to its own rasters' resolution, unless levels are given:
    // a world image must not carry its tiles down to the DEM's finest level.
    const int demLast = options.maxLevel >= 0 ? options.maxLevel : FinestLevel(&dem, {});
    // Without images this comes out as 0 in automatic mode, which is why the next line leaves it
    // out of the maximum then.
    const int domLast = options.maxLevel >= 0 ? options.maxLevel : FinestLevel(nullptr, images);
    const int maxLevel = std::max(demLast, images.empty() ? demLast : domLast);
    // A derived finest level can lie above the requested first one in the pyramid: a first level
    // of 12 with a derived last of 10 builds level 10 alone instead of nothing.
    const int minLevel = std::min(options.minLevel, maxLevel);

    Box demBox, imageBox;
    demBox.Add(dem);
    for (const GeoRaster &image : images)
        imageBox.Add(image);

    // One range per root and level for each half; the tiles of either.
    struct Work {
        int root, level;
        TileRange dem, dom;
    };
    std::vector<Work> work;
    std::vector<CTerrainRegion::BlobRange> demRanges, domRanges;
    // Counts height and image halves separately, so a tile holding both adds two, matching how the
    // loop below advances its count.
    size_t total = 0;
    // Must be given non-empty ranges only: the -1 of an empty one would turn into a huge unsigned
    // column or row.
    auto toBlob = [](int root, int level, const TileRange &r) {
        return CTerrainRegion::BlobRange{uint8_t(root),
                                         uint8_t(level),
                                         {uint32_t(r.firstColumn), uint32_t(r.lastColumn),
                                          uint32_t(r.firstRow), uint32_t(r.lastRow)}};
    };
    for (int level = minLevel; level <= maxLevel; ++level) {
        for (int root = 0; root < tile_pyramid::kRootCount; ++root) {
            // A half whose last level has been passed gets an empty range, so the other half can
            // go on alone to finer levels.
            Work w{root, level, level <= demLast ? RangeOf(demBox, root, level) : TileRange(),
                   level <= domLast ? RangeOf(imageBox, root, level) : TileRange()};
            if (w.dem.Empty() && w.dom.Empty())
                continue;
            if (!w.dem.Empty())
                demRanges.push_back(toBlob(root, level, w.dem));
            if (!w.dom.Empty())
                domRanges.push_back(toBlob(root, level, w.dom));
            for (const TileRange *r : {&w.dem, &w.dom})
                if (!r->Empty())
                    total += size_t(r->lastColumn - r->firstColumn + 1) *
                             size_t(r->lastRow - r->firstRow + 1);
            work.push_back(w);
        }
    }
    const std::vector<uint8_t> region = CTerrainRegion::MakeBlob(demRanges, domRanges);

    // Written beside the output and moved over it once complete.
    const std::filesystem::path out(options.outPath);
    // Keeping it in the output's own directory lets the final rename stay within one file system.
    const std::filesystem::path partial = out.string() + ".partial";
    RemoveStore(partial);
    long code = 0;
    KelvoranOpenOptions openOptions;
    openOptions.create = true;
    auto writer = OpenKelvoranWriter(partial.wstring(), openOptions, code);
    int32_t layerId = 0;
    // The order matters: undo the batch, close the store, then delete its files. Callers build the
    // message from LastError before this runs, so it may destroy the writer.
    auto fail = [&](const std::string &message) {
        if (writer)
            writer->RollbackBatch();
        writer.reset();
        RemoveStore(partial);
        error = message;
        return false;
    };
    if (!writer)
        return fail("cannot write " + options.outPath);
    // The terrain's extent is where its heights lie (the images may reach
    // further, a world image over a local DEM for one).
    const TerrainExtent extent{std::max(demBox.west, -180.0), std::min(demBox.north, 90.0),
                               std::min(demBox.east, 180.0), std::max(demBox.south, -90.0)};
    // The layer and all its tiles share one batch, so they are committed or rolled back together.
    // The call also fills in layerId, which the tile writes below need.
    if (!writer->BeginBatch() || kelvoran::IsFailure(writer->AddTerrainLayer(
                                     TerrainLayerName(options.outPath), options.password,
                                     region.data(), region.size(), &extent, layerId)))
        return fail("cannot write " + options.outPath + ": " + writer->LastError());

    TileSampler sampler;
    std::vector<float> grid(TerrainPackage::kGridSamples);
    std::vector<uint8_t> demBuffer(TerrainPackage::kDEMBufferBytes);
    // Each image needs a buffer of its own, because the layer list points into all of them at once
    // when the package is made.
    std::vector<std::vector<uint8_t>> pixels(images.size(),
                                             std::vector<uint8_t>(TerrainPackage::kImageBytes));
    std::vector<const uint8_t *> layers;
    size_t done = 0;
    for (const Work &w : work) {
        // Spans both ranges with one rectangle. INT32_MAX takes an empty range out of the min, as
        // its -1 does for the max.
        const int firstColumn = std::min(w.dem.Empty() ? INT32_MAX : w.dem.firstColumn,
                                         w.dom.Empty() ? INT32_MAX : w.dom.firstColumn);
        const int lastColumn = std::max(w.dem.lastColumn, w.dom.lastColumn);
        const int firstRow = std::min(w.dem.Empty() ? INT32_MAX : w.dem.firstRow,
                                      w.dom.Empty() ? INT32_MAX : w.dom.firstRow);
        const int lastRow = std::max(w.dem.lastRow, w.dom.lastRow);
        for (int y = firstRow; y <= lastRow; ++y) {
            for (int x = firstColumn; x <= lastColumn; ++x) {
                // The spanning rectangle can hold tiles of neither range, for instance when an
                // image lies diagonally apart from the DEM.
                const bool hasDEM = w.dem.Contains(x, y), hasDOM = w.dom.Contains(x, y);
                if (!hasDEM && !hasDOM)
                    continue;
                const GeoRect rect = TileDegrees(w.root, w.level, x, y);
                if (hasDEM) {
                    // The result is not needed: the region already declares the tile, so it is
                    // stored even if no sample fell inside the raster.
                    sampler.SampleGrid(dem, rect, grid.data());
                    TerrainPackage::MakeDEMBuffer(grid.data(), demBuffer.data());
                }
                layers.clear();
                if (hasDOM) {
                    // Each image adds a layer even where it does not reach the tile, so a layer's
                    // index means the same image in all tiles.
                    for (size_t i = 0; i < images.size(); ++i) {
                        sampler.SampleImage(images[i], rect, pixels[i].data());
                        layers.push_back(pixels[i].data());
                    }
                }
                const std::vector<uint8_t> package = TerrainPackage::Make(
                    layers, hasDEM ? demBuffer.data() : nullptr, demBuffer.size());
                if (!writer->PutTerrain(layerId, w.root, x, y, w.level, package.data(),
                                        package.size()))
                    return fail("cannot write " + options.outPath + ": " + writer->LastError());
                done += size_t(hasDEM) + size_t(hasDOM);
                if (options.progress)
                    options.progress(done, total);
            }
        }
    }
    if (!writer->CommitBatch())
        return fail("cannot write " + options.outPath + ": " + writer->LastError());
    // Closes the store so that the file is no longer open when it is moved.
    writer.reset();
    // Side files of an earlier terrain have to go before the move, or SQLite could pair a leftover
    // journal with the new store.
    std::error_code moved;
    // The rename replaces an earlier terrain in one step.
    RemoveStore(out, true);
    std::filesystem::rename(partial, out, moved);
    if (moved) {
        RemoveStore(partial);
        error = "cannot write " + options.outPath + ": " + moved.message();
        return false;
    }
    return true;
}

bool WriteSyntheticDem(const std::string &path, double west, double south, double east,
                       double north, int width, int height, uint32_t seed, std::string &error) {
    // Written as negated comparisons so that NaN edges are refused too.
    if (width < 2 || height < 2 || !(east > west) || !(north > south)) {
        error = "the demo DEM needs a size of at least 2 x 2 and a non-empty box";
        return false;
    }
    // Gaussian peaks of random place, height and width, faded to 0 towards
    // the border so the terrain meets the sea level of the globe around it.
    std::mt19937 random(seed);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    struct Peak {
        double x, y, height, radius;
    };
    std::vector<Peak> peaks(24);
    // Places and radii are fractions of the box. Centres stay within 0.15 to 0.85, clear of the
    // fading border, and braces fix the order of the four draws, so a seed keeps giving the same
    // peaks with the same standard library.
    for (Peak &peak : peaks)
        peak = {0.15 + 0.7 * unit(random), 0.15 + 0.7 * unit(random), 300.0 + 2700.0 * unit(random),
                0.03 + 0.12 * unit(random)};
    std::vector<float> heights(size_t(width) * height);
    for (int row = 0; row < height; ++row) {
        const double y = (row + 0.5) / height;
        for (int column = 0; column < width; ++column) {
            const double x = (column + 0.5) / width;
            double h = 0.0;
            for (const Peak &peak : peaks) {
                const double dx = x - peak.x, dy = y - peak.y;
                // At one radius from its centre a peak has dropped to 1/e, about 37 percent of its
                // height; overlapping peaks add up.
                h += peak.height * std::exp(-(dx * dx + dy * dy) / (peak.radius * peak.radius));
            }
            const double edge = std::min(std::min(x, 1.0 - x), std::min(y, 1.0 - y));
            // Fading covers the outer tenth of the box with a smooth step: at 0.05 from the edge
            // fade is 0.5 and the factor 0.25 * 2 = 0.5.
            const double fade = std::clamp(edge / 0.1, 0.0, 1.0);
            heights[size_t(row) * width + column] = float(h * fade * fade * (3 - 2 * fade));
        }
    }
    // Border pixel centres lie half a pixel inside the box, where the fade is small but not zero,
    // so the outer rows and columns are set to 0 outright.
    for (int column = 0; column < width; ++column)
        heights[size_t(column)] = heights[size_t(height - 1) * width + column] = 0.0f;
    for (int row = 0; row < height; ++row)
        heights[size_t(row) * width] = heights[size_t(row) * width + width - 1] = 0.0f;

    QuietGdalErrors quiet;
    GDALAllRegister();
    Dataset dataset(GDALCreate(GDALGetDriverByName("GTiff"), path.c_str(), width, height, 1,
                               GDT_Float32, nullptr));
    if (!dataset) {
        error = "cannot write " + path;
        return false;
    }
    // Rows were generated from the north, hence the origin at the north-west corner and a negative
    // row step.
    double transform[6] = {west, (east - west) / width, 0.0, north, 0.0, (south - north) / height};
    GDALSetGeoTransform(dataset.get(), transform);
    GDALSetProjection(dataset.get(), SRS_WKT_WGS84_LAT_LONG);
    if (GDALRasterIO(GDALGetRasterBand(dataset.get(), 1), GF_Write, 0, 0, width, height,
                     heights.data(), width, height, GDT_Float32, 0, 0) != CE_None) {
        error = "cannot write " + path;
        return false;
    }
    return true;
}
