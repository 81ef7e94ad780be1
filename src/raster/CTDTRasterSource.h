#pragma once

#include <string>

#include "raster/RasterSource.h"

namespace Raster {

// A tile map service (geodetic tiles). Rasters it opens belong to the caller.
class ORBELUNE_API CTDTRasterSource : public RasterSource {
public:
    explicit CTDTRasterSource(const std::wstring &address);

    // The layer's raster, or null when the service or layer gives no document.
    LRaster *Open(const std::wstring &layer);
    // Reopens a stored document into the handle. A null document is opened
    // as an empty name, which raises the visitor's result code.
    bool OpenRaster(const wchar_t *document, LRaster *raster);

    const std::wstring &GetServiceAddress() const { return m_address; }

private:
    std::wstring m_address;
};

} // namespace Raster
