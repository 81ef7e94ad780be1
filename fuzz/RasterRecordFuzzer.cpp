// Feeds arbitrary bytes to the raster record reader (the raster of an imagery
// layer inside a project file): kind, name, connection strings, WKT and the
// no-data list, then the open through the source the record names. Any
// crash, sanitizer report, leak or hang is a finding; -1 is the expected
// outcome for most inputs.
#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <cstddef>
#include <cstdint>

#include "raster/LRaster.h"
#include "scene/CMemoryStream.h"
#include "scene/ResPacker.h"

namespace {

const bool g_gdalReady = [] {
    GDALAllRegister();
    CPLSetErrorHandler(CPLQuietErrorHandler);
    // Web-map records name addresses: fail fast rather than wait on them.
    CPLSetConfigOption("GDAL_HTTP_TIMEOUT", "1");
    CPLSetConfigOption("GDAL_HTTP_CONNECTTIMEOUT", "1");
    return true;
}();

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
    if (size > (1u << 20))
        return 0;
    CMemoryStream stream(data, static_cast<int32_t>(size));
    Raster::LRaster *raster = nullptr;
    Raster::LRaster::Load(stream, raster);
    if (raster) {
        raster->Connect();
        CMemoryStream out;
        raster->Save(out);
        raster->Release();
    }
    ResPacker::instance().ClearLoadInfo();
    return 0;
}
