#pragma once

#include <cstdint>

#include "raster/CBaseRaster.h"

// The elevation counterpart of CImgRaster, reduced to its band choice.
class ORBELUNE_API CDemRaster : public CBaseRaster {
public:
    CDemRaster(CRasterVisitor *visitor, bool ownsVisitor);

    // Clamped to the raster's bands.
    void SetCurentBandNum(int32_t band);
    int32_t GetCurrentBandNum() const { return m_band; }

protected:
    // Elevation rasters report no imagery regions.
    void ComputeRootRegions() override {}

private:
    int32_t m_band = 0;
};
