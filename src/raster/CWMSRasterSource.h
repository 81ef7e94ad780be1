#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster/RasterSource.h"
#include "raster/SourceOpening.h"

class CWMSServiceDescription;
class CWMSLayerDescription;

namespace Raster {

// An OGC web map service. The first two strings describe the service (its
// address and version); all four are kept for the raster's stored record.
// Rasters it opens are kept and destroyed with the source.
class ORBELUNE_API CWMSRasterSource : public RasterSource {
public:
    CWMSRasterSource(const std::wstring &first, const std::wstring &second,
                     const std::wstring &third, const std::wstring &fourth);

    // Reads the service's description anew; null when the service gives none.
    CWMSServiceDescription *Open();
    void Close();
    // Needs the description of Open. Throws kRasterNoResolution for a layer
    // without resolution, kRasterUnknownReference for one without SRS.
    LRaster *OpenRaster(const CWMSLayerDescription *layer);
    // Reopens a stored document into the handle; a null document changes
    // nothing (true).
    bool OpenRaster(const wchar_t *document, LRaster *raster);
    void ForgetRaster(LRaster *raster) override;

    const std::wstring &GetConnectionString(int index) const { return m_strings[index]; }

private:
    ~CWMSRasterSource() override;

    std::wstring m_strings[4];
    std::unique_ptr<CWMSServiceDescription> m_description;
    KeptRasters m_rasters;
};

} // namespace Raster
