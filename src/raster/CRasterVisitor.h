#pragma once

#include <cstdint>

// Raster access over GDAL. Here: the process-wide GDAL set-up that every
// raster relies on, counted so that nested users set it up once.
class CRasterVisitor {
public:
    // Registers GDAL's drivers and sets the options the raster access relies
    // on: GDAL's own log "gdal.log" in the engine's "logs" folder, debug and
    // time stamps on, reduced-resolution overviews used. The installed GDAL
    // data folder is kept.
    static void RegisterGDALRaster();
    // Tears GDAL down when the count drops to 0 or below.
    static void DestroyGDALRaster();
    static int32_t RegistrationCount();
};
