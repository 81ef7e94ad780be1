#pragma once

#include <string>

#include "raster/RasterSource.h"

namespace Raster {

// Image tiles (Web Mercator). The flag is the tile service's, handed on with
// every open. Rasters it opens belong to the caller.
class ORBELUNE_API CGoogleImageRasterSource : public RasterSource {
public:
    explicit CGoogleImageRasterSource(bool flag);

    LRaster *Open(const std::wstring &name);
    // Reopens a stored document into the handle; a null document changes
    // nothing (true).
    bool OpenRaster(const wchar_t *document, LRaster *raster);

    bool GetFlag() const { return m_flag; }

private:
    bool m_flag;
};

} // namespace Raster
