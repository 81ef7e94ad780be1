/*
 * Opens map tiles as rasters by passing a GDAL WMS document to the shared open helpers, either
 * fetched for a layer or supplied by the caller. The service connection lasts for a single Open
 * call, so the source itself holds just the address.
 */
#include "raster/CTDTRasterSource.h"

#include "platform/brisal/CGlobeTileService.h"
#include "raster/LRaster.h"
#include "raster/SourceOpenGuard.h"
#include "raster/SourceOpening.h"

namespace Raster {

namespace {

constexpr const wchar_t *kOpenFailed = L"Open TianDiTu Raster failed! Error code:%d";

} // namespace

CTDTRasterSource::CTDTRasterSource(const std::wstring &address)
    : RasterSource(RasterSourceTileMap), m_address(address) {}

LRaster *CTDTRasterSource::Open(const std::wstring &layer) {
    return GuardSourceOpen(kOpenFailed, [&]() -> LRaster * {
        CGlobeTileService service;
        if (!service.Open(m_address.c_str()))
            return nullptr;
        char *document = service.GetGDALWMSDoc(layer.c_str());
        if (!document)
            return nullptr;
        return OpenNew(TakeDocument(document), this);
    });
}

bool CTDTRasterSource::OpenRaster(const wchar_t *document, LRaster *raster) {
    // Checked ahead of the guard, so a null handle gives a plain false.
    if (!raster)
        return false;
    return GuardSourceOpen(kOpenFailed, [&] {
        OpenInto(*raster, document ? document : L"", this);
        return true;
    });
}

} // namespace Raster
