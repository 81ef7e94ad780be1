/*
 * Turns a layer of a web map service, or a stored document, into a raster it then keeps. Open must
 * succeed before a layer can be opened, since the layer's document comes from the description; a
 * stored document needs none.
 */
#include "raster/CWMSRasterSource.h"

#include "core/LogFile.h"
#include "platform/brisal/CWMSServiceDescription.h"
#include "raster/LRaster.h"
#include "raster/SourceOpenGuard.h"
#include "raster/SourceOpening.h"

namespace Raster {

namespace {

constexpr const wchar_t *kOpenFailed = L"Open WMS raster failed! Error code:%d";

} // namespace

CWMSRasterSource::CWMSRasterSource(const std::wstring &first, const std::wstring &second,
                                   const std::wstring &third, const std::wstring &fourth)
    : RasterSource(RasterSourceWebMap), m_strings{first, second, third, fourth} {}

// Defined here because deleting the description through its unique_ptr needs the complete type,
// which the header just forward-declares.
CWMSRasterSource::~CWMSRasterSource() = default;

void CWMSRasterSource::ForgetRaster(LRaster *raster) {
    m_rasters.Forget(raster);
}

CWMSServiceDescription *CWMSRasterSource::Open() {
    // The new description is created before the old one is deleted, so pointers returned by
    // earlier calls dangle afterwards. A null result also replaces the old one, and layers then
    // open as null.
    m_description.reset(CWMSServiceDescription::Create(m_strings[0].c_str(), m_strings[1].c_str()));
    return m_description.get();
}

void CWMSRasterSource::Close() {
    m_description.reset();
}

LRaster *CWMSRasterSource::OpenRaster(const CWMSLayerDescription *layer) {
    if (!layer || !m_description)
        return nullptr;
    return GuardSourceOpen(kOpenFailed, [&]() -> LRaster * {
        // Exactly 0.0 counts as unset; a negative value passes.
        if (layer->m_resolution == 0.0) {
            g_reportLog.Error(L"Not set resolution for %s!", layer->m_name.c_str());
            throw kRasterNoResolution;
        }
        if (layer->m_srs.empty()) {
            g_reportLog.Error(L"%s is not have SRS!", layer->m_name.c_str());
            throw kRasterUnknownReference;
        }
        char *document = m_description->GetGDALWMSDoc(layer, nullptr);
        if (!document)
            return nullptr;
        LRaster *raster = OpenNew(TakeDocument(document), this);
        m_rasters.Keep(raster);
        return raster;
    });
}

bool CWMSRasterSource::OpenRaster(const wchar_t *document, LRaster *raster) {
    const bool answered = ReopenDocument(kOpenFailed, document, raster, this);
    // A null document answers true without touching the handle, so that raster must not be kept.
    if (answered && document)
        m_rasters.Keep(raster);
    return answered;
}

} // namespace Raster
