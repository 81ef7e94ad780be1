/*
 * Opens rasters by name and ties them to their source. The visitor is opened before a handle is
 * created or changed, so a name that fails to open leaves no half-made raster. KeptRasters and
 * each raster's m_keeper mirror each other: both sides must change together.
 */
#include "raster/SourceOpening.h"

#include <cpl_vsi.h>

#include <algorithm>

#include "platform/text/Utf16.h"
#include "raster/LRaster.h"
#include "raster/SourceOpenGuard.h"

namespace Raster {

std::wstring TakeDocument(char *document) {
    std::wstring text = platform::Utf8ToWide(document);
    VSIFree(document);
    return text;
}

std::unique_ptr<CRasterVisitor> OpenVisitor(const std::wstring &name) {
    auto visitor = std::make_unique<CRasterVisitor>(RasterFuncEngine);
    visitor->Open(name);
    return visitor;
}

void OpenInto(LRaster &raster, const std::wstring &name, RasterSource *source) {
    std::unique_ptr<CRasterVisitor> visitor = OpenVisitor(name);
    raster.SetName(name);
    raster.SetRasterVisitor(visitor.release());
    raster.SetRasterSource(source);
}

LRaster *OpenNew(const std::wstring &name, RasterSource *source) {
    std::unique_ptr<CRasterVisitor> visitor = OpenVisitor(name);
    auto *raster = new LRaster(name, visitor.release());
    raster->SetRasterSource(source);
    return raster;
}

bool ReopenDocument(const wchar_t *message, const wchar_t *document, LRaster *raster,
                    RasterSource *source) {
    if (!raster)
        return false;
    if (!document)
        return true;
    return GuardSourceOpen(message, [&] {
        OpenInto(*raster, document, source);
        return true;
    });
}

KeptRasters::~KeptRasters() {
    // The list is emptied and m_keeper cleared before each Release, so a Forget reached from there
    // finds nothing to do and cannot alter the list being walked.
    std::vector<LRaster *> rasters;
    rasters.swap(m_rasters);
    for (LRaster *raster : rasters) {
        raster->m_keeper = nullptr;
        raster->Release();
    }
}

void KeptRasters::Keep(LRaster *raster) {
    // A raster listed twice would be released twice by the destructor, so a repeated Keep ends
    // here.
    if (!raster || raster->m_keeper == this)
        return;
    // One keeper at a time: a handle opened again by another source moves.
    if (raster->m_keeper)
        raster->m_keeper->Forget(raster);
    raster->m_keeper = this;
    m_rasters.push_back(raster);
}

void KeptRasters::Forget(LRaster *raster) {
    if (!raster || raster->m_keeper != this)
        return;
    raster->m_keeper = nullptr;
    m_rasters.erase(std::remove(m_rasters.begin(), m_rasters.end(), raster), m_rasters.end());
}

} // namespace Raster
