/*
 * Restricts the chosen elevation band to those the visitor offers.
 */
#include "raster/CDemRaster.h"

#include <algorithm>

#include "raster/CRasterVisitor.h"

CDemRaster::CDemRaster(CRasterVisitor *visitor, bool ownsVisitor)
    : CBaseRaster(visitor, ownsVisitor) {}

void CDemRaster::SetCurentBandNum(int32_t band) {
    const int32_t bands = GetVisitor() ? GetVisitor()->m_bandCount : 0;
    // With 3 bands, 5 becomes 2. The inner max keeps the upper bound from falling to -1 when there
    // are no bands.
    m_band = std::clamp(band, 0, std::max(0, bands - 1));
}
