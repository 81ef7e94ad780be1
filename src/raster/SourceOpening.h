#pragma once

#include <memory>
#include <string>
#include <vector>

#include "raster/CRasterVisitor.h"

namespace Raster {

class LRaster;
class RasterSource;

// A document from the web-map library widened and freed (VSIFree).
std::wstring TakeDocument(char *document);
// A new engine visitor over `name`; throws the visitor's result codes.
std::unique_ptr<CRasterVisitor> OpenVisitor(const std::wstring &name);
// `name` opened into `raster`: it gets the name, the visitor and the source.
void OpenInto(LRaster &raster, const std::wstring &name, RasterSource *source);
// A new handle over `name` whose source is `source`.
LRaster *OpenNew(const std::wstring &name, RasterSource *source);
// A stored web-map document reopened into a handle, under the source's open
// guard (`message` as GuardSourceOpen takes it): false for a null handle,
// true without change for a null document.
bool ReopenDocument(const wchar_t *message, const wchar_t *document, LRaster *raster,
                    RasterSource *source);

// The rasters a source keeps and destroys with itself.
class KeptRasters {
public:
    KeptRasters() = default;
    ~KeptRasters();
    KeptRasters(const KeptRasters &) = delete;
    KeptRasters &operator=(const KeptRasters &) = delete;

    // Once per raster.
    void Keep(LRaster *raster);
    void Forget(LRaster *raster);

private:
    std::vector<LRaster *> m_rasters;
};

} // namespace Raster
