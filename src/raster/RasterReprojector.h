#pragma once

#include <cstdint>
#include <string>

#include <gdal.h>

class OGRCoordinateTransformation;

// The transformation between a raster's own coordinate system and the
// engine's main one, with GDAL's suggested warp output as the destination
// grid. Owned by its raster visitor.
class RasterReprojector {
public:
    RasterReprojector() = default;
    virtual ~RasterReprojector();
    RasterReprojector(const RasterReprojector &) = delete;
    RasterReprojector &operator=(const RasterReprojector &) = delete;

    // Keeps the raster's geo-transform and its inverse.
    void SetSourceGeoTransform(const double geoTransform[6]);
    // Both transformations and the suggested destination grid; false when a
    // text is not a spatial reference or a step fails.
    bool Initialise(GDALDatasetH dataset, const std::string &sourceWkt,
                    const std::string &destinationWkt);

    // Transform points in place; `success` receives one flag per point. True
    // only when the whole call succeeded.
    virtual bool Forward(int count, double *x, double *y, double *z, int *success);
    virtual bool Inverse(int count, double *x, double *y, double *z, int *success);

    int32_t m_dstWidth = 0;
    int32_t m_dstHeight = 0;
    double m_dstGeoTransform[6] = {};
    double m_srcGeoTransform[6] = {};
    double m_srcInverseGeoTransform[6] = {};
    double m_dstInverseGeoTransform[6] = {};

private:
    void ReleaseTransformations();

    OGRCoordinateTransformation *m_forward = nullptr;
    OGRCoordinateTransformation *m_inverse = nullptr;
};
