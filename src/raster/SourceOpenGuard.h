#pragma once

#include <cerrno>

#include "core/LogFile.h"
#include "raster/RasterTypes.h"

namespace Raster {

// Runs an open of a file or web source: a result code thrown as `long` passes
// on unchanged; any other exception is logged to "Report" with the system's
// last error number (`message` holds one %d) and that number is thrown as the
// result code, or kRasterOpenFailed when it is 0 (0 would read as success).
template <class Open> auto GuardSourceOpen(const wchar_t *message, Open &&open) {
    try {
        return open();
    } catch (long) {
        throw;
    } catch (...) {
        const int error = errno;
        g_reportLog.Error(message, error);
        throw error != 0 ? static_cast<long>(error) : kRasterOpenFailed;
    }
}

} // namespace Raster
