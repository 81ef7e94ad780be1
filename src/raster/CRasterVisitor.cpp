#include "raster/CRasterVisitor.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal.h>

#include <filesystem>
#include <string>
#include <system_error>

#include "platform/module/HostModule.h"

namespace {

int32_t g_registrationCount = 0;

std::string NarrowPath(const std::wstring &path) {
    return std::filesystem::path(path).string();
}

} // namespace

void CRasterVisitor::RegisterGDALRaster() {
    if (g_registrationCount >= 1) {
        ++g_registrationCount;
        return;
    }
    GDALAllRegister();
    g_registrationCount = 1;
    // GDAL's own data folder is the one installed with it: it finds it by
    // itself, so GDAL_DATA stays as the environment has it.
    const std::filesystem::path logs =
        std::filesystem::path(platform::GetHostModuleDirectory()) / "logs";
    std::error_code error;
    std::filesystem::create_directories(logs, error);
    CPLSetConfigOption("CPL_LOG_ERRORS", "ON");
    CPLSetConfigOption("CPL_DEBUG", "ON");
    CPLSetConfigOption("CPL_TIMESTAMP", "ON");
    CPLSetConfigOption("CPL_LOG", NarrowPath((logs / "gdal.log").wstring()).c_str());
    CPLPushErrorHandler(CPLLoggingErrorHandler);
    CPLSetConfigOption("HFA_USE_RRD", "YES");
    CPLSetConfigOption("USE_RRD", "YES");
    CPLDebug("RegisterGDALRaster()", "Start");
}

void CRasterVisitor::DestroyGDALRaster() {
    if (--g_registrationCount > 0)
        return;
    GDALDestroyDriverManager();
    CPLDebug("DestroyGDALRaster()", "End");
    CPLPopErrorHandler();
    CPLFreeConfig();
}

int32_t CRasterVisitor::RegistrationCount() {
    return g_registrationCount;
}
