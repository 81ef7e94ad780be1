/*
 * Wraps GDAL calls for data access: probing a connection, opening layers with a data source of
 * their own, and small checks on layers and clauses. OpenOwnLayer records each layer it opens in a
 * map shared by all threads, and ReleaseLayer and DataSourceOf look the layer up there. Only
 * layers from that path can therefore be released or resolved.
 */
#include "platform/gdalbuild/GdalBuild.h"

#include <cpl_conv.h>
#include <cpl_error.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogrsf_frmts.h>

#include <cstring>
#include <map>
#include <mutex>
#include <string>

#include "platform/gdalbuild/QuietGdalErrors.h"
#include "platform/text/CodePage.h"

namespace gdalbuild {

namespace {

// Each duplicate layer and the data source that owns it.
std::mutex g_duplicatesMutex;
// Guarded by g_duplicatesMutex. The key is owned by the mapped data source and dies when that is
// closed.
std::map<OGRLayer *, GDALDataset *> g_duplicates;

bool IsPostgreSQL(GDALDataset *dataSource) {
    GDALDriver *driver = dataSource->GetDriver();
    return driver && EQUAL(driver->GetDescription(), "PostgreSQL");
}

} // namespace

int TestConnection(GDALDataset *dataSource) {
    if (!dataSource)
        return 0;
    // Other drivers, and a source without a driver, count as usable without a query.
    if (!IsPostgreSQL(dataSource))
        return 1;
    QuietGdalErrors quiet;
    OGRLayer *result = dataSource->ExecuteSQL("SELECT 1", nullptr, nullptr);
    if (!result)
        return 0;
    OGRFeature *row = result->GetNextFeature();
    const int alive = row != nullptr ? 1 : 0;
    // The row is destroyed before its result set, whose definition it uses. A null row is
    // accepted.
    OGRFeature::DestroyFeature(row);
    dataSource->ReleaseResultSet(result);
    return alive;
}

namespace {

OGRLayer *OpenOwnLayer(const char *connection, const char *layerName, unsigned int access) {
    if (!connection || !layerName)
        return nullptr;
    QuietGdalErrors quiet;
    auto *dataSource = static_cast<GDALDataset *>(
        GDALOpenEx(connection, GDAL_OF_VECTOR | access, nullptr, nullptr, nullptr));
    if (!dataSource)
        return nullptr;
    OGRLayer *layer = dataSource->GetLayerByName(layerName);
    if (!layer) {
        // The layer is not in the map yet, so nothing else would close this data source.
        GDALClose(dataSource);
        return nullptr;
    }
    std::lock_guard lock(g_duplicatesMutex);
    g_duplicates[layer] = dataSource;
    return layer;
}

} // namespace

OGRLayer *DuplicateLayer(const char *connection, const char *layerName) {
    return OpenOwnLayer(connection, layerName, GDAL_OF_READONLY);
}

OGRLayer *OpenLayerForUpdate(const char *connection, const char *layerName) {
    return OpenOwnLayer(connection, layerName, GDAL_OF_UPDATE);
}

void ReleaseLayer(OGRLayer *duplicate) {
    GDALDataset *dataSource = nullptr;
    {
        // The entry is removed before the close: afterwards a new layer could get the same
        // address, and its entry would be the one erased. The lock ends before GDALClose, so a
        // slow close does not hold up other threads.
        std::lock_guard lock(g_duplicatesMutex);
        const auto found = g_duplicates.find(duplicate);
        if (found == g_duplicates.end())
            return;
        dataSource = found->second;
        g_duplicates.erase(found);
    }
    GDALClose(dataSource);
}

GDALDataset *DataSourceOf(OGRLayer *duplicate) {
    std::lock_guard lock(g_duplicatesMutex);
    const auto found = g_duplicates.find(duplicate);
    return found == g_duplicates.end() ? nullptr : found->second;
}

OGRFeature *CreateEmptyFeature(OGRLayer *layer) {
    if (!layer)
        return nullptr;
    return OGRFeature::CreateFeature(layer->GetLayerDefn());
}

int TestCapability(OGRLayer *layer, const char *capability) {
    if (!layer || !capability)
        return 0;
    // "ModifyFeature" is this namespace's own name, so it is translated before the layer is asked.
    // EQUAL ignores case.
    if (EQUAL(capability, OLCModifyFeature))
        return layer->TestCapability(OLCRandomWrite);
    return layer->TestCapability(capability);
}

int Compile2(OGRFeatureDefn *definition, const char *whereClause) {
    if (!definition || !whereClause)
        return OGRERR_FAILURE;
    QuietGdalErrors quiet;
    // The query object is only a vehicle for the check; the compiled form is dropped on return.
    OGRFeatureQuery query;
    return query.Compile(definition, whereClause, TRUE, nullptr);
}

char *CPLChar2UTF8Char(const char *oemText) {
    if (!oemText)
        return nullptr;
    std::string utf8;
    if (!platform::RecodeText(platform::CP_OEMCP, platform::CP_UTF8, oemText, utf8))
        return nullptr;
    // CPLStrdup allocates with GDAL's allocator, which is what makes CPLFree the right way to free
    // the result.
    return CPLStrdup(utf8.c_str());
}

} // namespace gdalbuild
