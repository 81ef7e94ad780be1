/*
 * Opens image tile rasters from a service document. Open asks the tile service for the document by
 * name and builds a new raster from it, while OpenRaster applies a document the caller already has
 * to an existing raster; both use the same failure message.
 */
#include "raster/CGoogleImageRasterSource.h"

#include "platform/brisal/CGoogleTileService.h"
#include "raster/LRaster.h"
#include "raster/SourceOpenGuard.h"
#include "raster/SourceOpening.h"

namespace Raster {

namespace {

constexpr const wchar_t *kOpenFailed = L"Open Google Raster failed! Error code:%d";

} // namespace

CGoogleImageRasterSource::CGoogleImageRasterSource(bool flag)
    : RasterSource(RasterSourceImageTiles), m_flag(flag) {}

LRaster *CGoogleImageRasterSource::Open(const std::wstring &name) {
    return GuardSourceOpen(kOpenFailed, [&]() -> LRaster * {
        CGoogleTileService service;
        char *document = service.Open(m_flag, name.c_str());
        // A missing document ends the opening with a null raster, before any raster is created.
        if (!document)
            return nullptr;
        return OpenNew(TakeDocument(document), this);
    });
}

bool CGoogleImageRasterSource::OpenRaster(const wchar_t *document, LRaster *raster) {
    return ReopenDocument(kOpenFailed, document, raster, this);
}

} // namespace Raster
