#include "raster/SourceOpening.h"

#include <cpl_vsi.h>

#include "platform/text/Utf16.h"
#include "raster/LRaster.h"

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

} // namespace Raster
