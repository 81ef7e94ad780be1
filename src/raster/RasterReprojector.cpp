/*
 * Builds the two coordinate transformations between a raster's reference system and a destination
 * one, and asks GDAL for the grid a warp would produce. Forward and Inverse answer false until
 * Initialise has created the transformations. The source geo-transform is set separately and plays
 * no part in Initialise, which hands GDAL the dataset instead.
 */
#include "raster/RasterReprojector.h"

#include <gdal_alg.h>
#include <ogr_spatialref.h>

#include <algorithm>

namespace {

// SetFromUserInput takes more than WKT: a text such as EPSG:4326 is accepted as well.
bool ImportReference(OGRSpatialReference &reference, const std::string &wkt) {
    if (reference.SetFromUserInput(wkt.c_str()) != OGRERR_NONE)
        return false;
    // Longitude first, as every coordinate of the engine is.
    reference.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return true;
}

} // namespace

RasterReprojector::~RasterReprojector() {
    ReleaseTransformations();
}

// The pointers are nulled because Initialise and the destructor both come here, and a pair must
// not be destroyed twice.
void RasterReprojector::ReleaseTransformations() {
    OGRCoordinateTransformation::DestroyCT(m_forward);
    OGRCoordinateTransformation::DestroyCT(m_inverse);
    m_forward = nullptr;
    m_inverse = nullptr;
}

void RasterReprojector::SetSourceGeoTransform(const double geoTransform[6]) {
    std::copy(geoTransform, geoTransform + 6, m_srcGeoTransform);
    // A geo-transform without an inverse (a zero pixel size) is refused
    // before a raster gets here; the inverse then stays zero.
    if (!GDALInvGeoTransform(m_srcGeoTransform, m_srcInverseGeoTransform))
        std::fill(m_srcInverseGeoTransform, m_srcInverseGeoTransform + 6, 0.0);
}

bool RasterReprojector::Initialise(GDALDatasetH dataset, const std::string &sourceWkt,
                                   const std::string &destinationWkt) {
    OGRSpatialReference source;
    OGRSpatialReference destination;
    if (!ImportReference(source, sourceWkt) || !ImportReference(destination, destinationWkt))
        return false;
    // The old pair goes only after both texts have parsed, so an unreadable text leaves the
    // earlier transformations working.
    ReleaseTransformations();
    m_forward = OGRCreateCoordinateTransformation(&source, &destination);
    m_inverse = OGRCreateCoordinateTransformation(&destination, &source);
    if (!m_forward || !m_inverse)
        return false;
    // A false from here on concerns the destination grid only; Forward and Inverse already work.
    if (!dataset)
        return false;
    void *transformer = GDALCreateGenImgProjTransformer(dataset, sourceWkt.c_str(), nullptr,
                                                        destinationWkt.c_str(), TRUE, 1.0, 0);
    if (!transformer)
        return false;
    int width = 0;
    int height = 0;
    const CPLErr suggested = GDALSuggestedWarpOutput(dataset, GDALGenImgProjTransform, transformer,
                                                     m_dstGeoTransform, &width, &height);
    // Needed for the suggestion alone, and destroyed before the result is tested so that the
    // failure path frees it too.
    GDALDestroyGenImgProjTransformer(transformer);
    if (suggested != CE_None)
        return false;
    m_dstWidth = width;
    m_dstHeight = height;
    return GDALInvGeoTransform(m_dstGeoTransform, m_dstInverseGeoTransform) != FALSE;
}

bool RasterReprojector::Forward(int count, double *x, double *y, double *z, int *success) {
    return m_forward && m_forward->Transform(count, x, y, z, success) == TRUE;
}

bool RasterReprojector::Inverse(int count, double *x, double *y, double *z, int *success) {
    return m_inverse && m_inverse->Transform(count, x, y, z, success) == TRUE;
}
