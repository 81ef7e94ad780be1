#pragma once

#include <memory>
#include <string>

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

} // namespace Raster
