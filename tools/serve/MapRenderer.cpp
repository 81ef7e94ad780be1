/*
 * Opens one raster, records its extent in longitude and latitude, and answers each picture request
 * by warping the wanted extent into memory and encoding it as PNG. Open must succeed before
 * Render, because both work on the same dataset handle, which the destructor closes. Render checks
 * its numbers and the client's reference system before taking the lock, then holds the lock
 * through warping, encoding and reading back. Failures in Render come back as an empty string.
 */
#include "MapRenderer.h"

#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_utils.h>
#include <ogr_spatialref.h>
#include <ogr_srs_api.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "ClientSpatialReference.h"

namespace {

// Fifteen significant digits keep small tile edges exact enough for the warper's text arguments;
// std::to_string would stop at six decimals and round 0.0000001 to zero.
std::string Number(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.15g", value);
    return text;
}

} // namespace

bool MapRenderer::Open(const std::string &path) {
    m_dataset = GDALOpen(path.c_str(), GA_ReadOnly);
    if (!m_dataset)
        return false;
    double transform[6] = {};
    if (GDALGetGeoTransform(m_dataset, transform) != CE_None)
        return false;
    // The served layer is described in EPSG:4326; other systems are warped.
    const int width = GDALGetRasterXSize(m_dataset);
    const int height = GDALGetRasterYSize(m_dataset);
    OGRSpatialReferenceH source = OSRNewSpatialReference(GDALGetProjectionRef(m_dataset));
    OGRSpatialReferenceH wgs84 = OSRNewSpatialReference(nullptr);
    OSRImportFromEPSG(wgs84, 4326);
    OSRSetAxisMappingStrategy(source, OAMS_TRADITIONAL_GIS_ORDER);
    // Traditional order puts longitude in xs and latitude in ys. Without it EPSG:4326 takes
    // latitude first and the bounds would come out swapped.
    OSRSetAxisMappingStrategy(wgs84, OAMS_TRADITIONAL_GIS_ORDER);
    double xs[2] = {transform[0], transform[0] + width * transform[1]};
    // For a north-up raster transform[5] is negative: a top of 50, 1000 rows and a step of -0.01
    // give a south of 40. Index 0 is therefore the south-west corner and index 1 the north-east
    // one.
    double ys[2] = {transform[3] + height * transform[5], transform[3]};
    bool ok = true;
    if (!OSRIsSame(source, wgs84)) {
        OGRCoordinateTransformationH ct = OCTNewCoordinateTransformation(source, wgs84);
        ok = ct && OCTTransform(ct, 2, xs, ys, nullptr);
        if (ct)
            OCTDestroyCoordinateTransformation(ct);
    }
    OSRDestroySpatialReference(source);
    OSRDestroySpatialReference(wgs84);
    west = xs[0];
    east = xs[1];
    south = ys[0];
    north = ys[1];
    resolution = (east - west) / width;
    return ok;
}

MapRenderer::~MapRenderer() {
    if (m_dataset)
        GDALClose(m_dataset);
}

std::string MapRenderer::Render(const std::string &srs, double minX, double minY, double maxX,
                                double maxY, int width, int height) {
    // The negated comparisons also refuse NaN, which fails every ordering test, and isfinite
    // refuses infinite edges and spans that overflow.
    if (width <= 0 || height <= 0 || width > 4096 || height > 4096 || !(maxX > minX) ||
        !(maxY > minY) || !std::isfinite(maxX - minX) || !std::isfinite(maxY - minY))
        return {};
    // The system is the client's: only an EPSG code or WKT, handed on as WKT
    // so that the warper never reads the client's text itself.
    OGRSpatialReference target;
    char *wkt = nullptr;
    if (!ParseClientSpatialReference(srs, target) || target.exportToWkt(&wkt) != OGRERR_NONE) {
        CPLFree(wkt);
        return {};
    }
    const std::string targetWkt = wkt;
    CPLFree(wkt);
    std::lock_guard lock(m_mutex);
    // The -te edges are in the target system, and -ts fixes the pixel size, so the picture has
    // exactly the requested width and height.
    const std::vector<std::string> arguments = {"-te",
                                                Number(minX),
                                                Number(minY),
                                                Number(maxX),
                                                Number(maxY),
                                                "-ts",
                                                std::to_string(width),
                                                std::to_string(height),
                                                "-t_srs",
                                                targetWkt,
                                                "-r",
                                                "bilinear",
                                                "-of",
                                                "MEM"};
    CPLStringList list;
    for (const auto &argument : arguments)
        list.AddString(argument.c_str());
    GDALWarpAppOptions *options = GDALWarpAppOptionsNew(list.List(), nullptr);
    int failed = 0;
    GDALDatasetH source = m_dataset;
    GDALDatasetH warped = GDALWarp("", nullptr, 1, &source, options, &failed);
    GDALWarpAppOptionsFree(options);
    if (!warped)
        return {};
    // The serial, raised under the lock, gives each encoding its own in-memory file name.
    const std::string name = "/vsimem/orbelune-serve-" + std::to_string(++m_serial) + ".png";
    GDALDriverH png = GDALGetDriverByName("PNG");
    GDALDatasetH encoded =
        GDALCreateCopy(png, name.c_str(), warped, FALSE, nullptr, nullptr, nullptr);
    GDALClose(warped);
    if (!encoded)
        return {};
    // Closing completes the PNG in the memory file, so it has to come before the buffer is
    // fetched.
    GDALClose(encoded);
    vsi_l_offset length = 0;
    // TRUE removes the memory file and hands its buffer to this method, which copies it and must
    // free it.
    GByte *bytes = VSIGetMemFileBuffer(name.c_str(), &length, TRUE);
    std::string body(reinterpret_cast<const char *>(bytes), static_cast<size_t>(length));
    CPLFree(bytes);
    return body;
}
