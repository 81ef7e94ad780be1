#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/Export.h"

namespace Raster {

class LRaster;

// Where rasters come from.
enum zkRasterSourceType : int32_t {
    RasterSourceFile = 0,
    RasterSourceDatabase = 1,
    RasterSourceDatabase2 = 2,
    RasterSourceWebMap = 3,
    RasterSourceTileMap = 4,
    RasterSourceImageTiles = 5,
};

// What a dataset name of a file or database source is; 0 for a name the
// source does not hold.
enum zkRasterDatasetType : int32_t {
    RasterDatasetUnknown = 0,
    RasterDatasetSingle = 1,
    RasterDatasetClass = 2,
    RasterDatasetSet = 3,
};

// Base of the raster sources. Sources are destroyed through `Release`.
class ORBELUNE_API RasterSource {
public:
    explicit RasterSource(zkRasterSourceType kind);
    RasterSource(const RasterSource &) = delete;
    RasterSource &operator=(const RasterSource &) = delete;

    // A copy of the names; the base answers them as they are.
    virtual std::vector<std::wstring> DatasetNames(zkRasterDatasetType type);
    // The base answers 3 for every name.
    virtual zkRasterDatasetType GetDatasetType(const std::wstring &name);
    // Frees the source once (its own destructor runs).
    virtual void Release();
    zkRasterSourceType GetRasterSourceType() const { return m_kind; }

    // A raster the source keeps is being destroyed by someone else (its
    // handle owns the source, see LRaster): the source must not destroy it
    // again. Sources that keep no rasters ignore it.
    virtual void ForgetRaster(LRaster *raster);

protected:
    virtual ~RasterSource() = default;

    zkRasterSourceType m_kind;
    std::vector<std::wstring> m_names;
    bool m_released = false;
};

} // namespace Raster
