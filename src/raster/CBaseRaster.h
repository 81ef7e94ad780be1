#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Export.h"
#include "raster/RasterTypes.h"

class CRasterVisitor;
class Kelvoran;
struct IMAGERYINFO;

// The part of a raster inside one root tile of the pyramid.
struct RootIntersectArea {
    int32_t root = 0;
    RasterExtent extent;
};

// Which tiles of the global pyramid a raster covers: per root and level the
// rows and columns of its tiles (counted from the root's north-west corner),
// handed to the terrain as the availability blob.
class ORBELUNE_API CBaseRaster {
public:
    struct LevelRegion {
        bool used = false;
        // First and end (exclusive) tile indices.
        int32_t firstRow = 0;
        int32_t endRow = 0;
        int32_t firstColumn = 0;
        int32_t endColumn = 0;
    };
    struct RootRegion {
        bool used = false;
        LevelRegion levels[kPyramidLevels];
    };

    CBaseRaster(CRasterVisitor *visitor, bool ownsVisitor);
    virtual ~CBaseRaster();
    CBaseRaster(const CBaseRaster &) = delete;
    CBaseRaster &operator=(const CBaseRaster &) = delete;

    // The destination bounds; false without a visitor.
    bool GetExtent(double &west, double &north, double &east, double &south) const;
    int32_t GetMinLevel() const { return m_minLevel; }
    int32_t GetMaxLevel() const { return m_maxLevel; }
    bool IsInRegions(int32_t root, int32_t level, int32_t row, int32_t column) const;
    const RootRegion &GetRootRegion(int32_t root) const { return m_regions[root]; }
    CRasterVisitor *GetVisitor() const { return m_visitor; }
    // The imagery-cache layer id; 0 while the raster is not registered.
    int32_t GetImageryLayerId() const;

    static RasterExtent GetRootExtent(int32_t root);

protected:
    virtual void ComputeRootRegions() = 0;
    void ResetRootRegions();
    void CalIntersectArea(const RasterExtent &extent);
    // The availability blob of the regions (owned by the raster, valid until
    // the next call).
    const uint8_t *GetRasterRegionBuf(int32_t &length);
    // Registers the raster's cache key with the current window's data engine.
    void RegisterWithDataEngine(const std::wstring &key);

    CRasterVisitor *m_visitor;
    Kelvoran *m_dataEngine = nullptr;
    IMAGERYINFO *m_imageryInfo = nullptr;
    std::vector<uint8_t> m_regionBlob;
    RootRegion m_regions[kRootCount];
    std::vector<RootIntersectArea> m_areas;
    int32_t m_maxLevel = 0;
    int32_t m_minLevel = 0;
    bool m_ownsVisitor;
};
