/*
 * Adds a GDAL driver for names that begin with kRasterCatalogPrefix, opening a GeoPackage or a
 * single layer whose records name rasters in a location field. Open parses the name, opens the
 * file and hands it to a RasterCatalogDataset, which owns it and publishes what can be opened next
 * as SUBDATASETS metadata. GetRasterCatalog then gives access to the records, but just for a
 * dataset opened on one layer. RegisterRasterCatalogDriver has to run before GDAL can resolve
 * these names.
 */
#include "platform/gdalbuild/RasterCatalog.h"

#include <cpl_conv.h>
#include <cpl_string.h>
#include <cpl_vsi.h>
#include <gdal_priv.h>
#include <ogr_feature.h>
#include <ogr_spatialref.h>
#include <ogrsf_frmts.h>

#include <cstring>
#include <memory>
#include <vector>

#include "platform/gdalbuild/GdalBuild.h"
#include "platform/gdalbuild/QuietGdalErrors.h"

namespace gdalbuild {

namespace {

// A catalog needs both a geometry type and a string location field. Null is accepted, so the
// result of a failed layer lookup can be passed straight in.
bool IsCatalogLayer(OGRLayer *layer) {
    if (!layer || layer->GetGeomType() == wkbNone)
        return false;
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    const int index = definition->GetFieldIndex(kRasterCatalogLocation);
    return index >= 0 && definition->GetFieldDefn(index)->GetType() == OFTString;
}

// Uses GDAL's own stat, so paths on its virtual file systems work too. A directory does not count.
bool IsFile(const std::string &path) {
    VSIStatBufL stat;
    return !path.empty() && VSIStatL(path.c_str(), &stat) == 0 && VSI_ISREG(stat.st_mode);
}

// The GeoPackage opened read-only for its vector layers (and nothing else:
// another driver reading the same name could surprise the catalog's users).
GDALDataset *OpenGeoPackage(const std::string &path) {
    const char *const drivers[] = {"GPKG", nullptr};
    return GDALDataset::FromHandle(GDALOpenEx(path.c_str(), GDAL_OF_VECTOR | GDAL_OF_READONLY,
                                              drivers, nullptr, nullptr));
}

// A GeoPackage, or one catalog layer of it.
class RasterCatalogDataset final : public GDALDataset, public RasterCatalog {
public:
    // Takes ownership of geoPackage. The layer belongs to it and is null when the GeoPackage as a
    // whole was opened.
    RasterCatalogDataset(std::string path, std::string layerName, GDALDataset *geoPackage,
                         OGRLayer *layer)
        : m_path(std::move(path)), m_layerName(std::move(layerName)), m_geoPackage(geoPackage),
          m_layer(layer) {}

    ~RasterCatalogDataset() override {
        // This also ends the life of m_layer.
        if (m_geoPackage)
            GDALClose(m_geoPackage);
    }

    bool IsCatalog() const { return m_layer != nullptr; }

    // Builds the list in the numbered form GDAL uses, as pairs such as SUBDATASET_1_NAME and
    // SUBDATASET_1_DESC. The names carry the driver prefix, so each can be passed back to
    // GDALOpenEx and reaches Open again; the raster tables keep the names GDAL gave them.
    void FillSubdatasets() {
        CPLStringList items;
        int n = 0;
        const auto add = [&](const std::string &name, const std::string &description) {
            ++n;
            items.SetNameValue(CPLSPrintf("SUBDATASET_%d_NAME", n), name.c_str());
            items.SetNameValue(CPLSPrintf("SUBDATASET_%d_DESC", n), description.c_str());
        };
        const std::string self = std::string(kRasterCatalogPrefix) + m_path;
        if (IsCatalog()) {
            // A catalog lists itself: the scan of a raster database then sees
            // a container of exactly one openable item, i.e. a raster class.
            add(self + ":" + m_layerName, "Raster catalog " + m_layerName);
        } else {
            std::vector<std::string> catalogs;
            for (int i = 0; i < m_geoPackage->GetLayerCount(); ++i)
                if (IsCatalogLayer(m_geoPackage->GetLayer(i)))
                    catalogs.emplace_back(m_geoPackage->GetLayer(i)->GetName());
            // The GeoPackage itself first, as the set of its catalogs.
            if (!catalogs.empty())
                add(self, "Raster catalogs of " + m_path);
            for (const std::string &name : catalogs)
                add(self + ":" + name, "Raster catalog " + name);
            // Raster tables beside the catalogs stay reachable as the single
            // rasters they are.
            QuietGdalErrors quiet;
            const char *const drivers[] = {"GPKG", nullptr};
            // A GeoPackage without raster tables fails to open this way. That is an ordinary case,
            // so the error is kept quiet and the list simply ends with the catalogs.
            if (GDALDataset *rasters = GDALDataset::FromHandle(GDALOpenEx(
                    m_path.c_str(), GDAL_OF_RASTER | GDAL_OF_READONLY, drivers, nullptr, nullptr))) {
                char **list = rasters->GetMetadata("SUBDATASETS");
                // The numbering has no gaps, so the first missing name ends the list. A null list
                // ends it at once.
                for (int i = 1;; ++i) {
                    const char *name = CSLFetchNameValue(list, CPLSPrintf("SUBDATASET_%d_NAME", i));
                    const char *description =
                        CSLFetchNameValue(list, CPLSPrintf("SUBDATASET_%d_DESC", i));
                    if (!name)
                        break;
                    add(name, description ? description : name);
                }
                // The strings in list belong to this dataset; add has copied them by now.
                GDALClose(rasters);
            }
        }
        SetMetadata(items.List(), "SUBDATASETS");
    }

    // RasterCatalog
    OGRFeatureDefn *GetCatalogDefn() override { return m_layer->GetLayerDefn(); }
    // TRUE makes the layer count by reading through its features when it has no quicker answer.
    int64_t GetRecordCount() override { return m_layer->GetFeatureCount(TRUE); }
    const char *GetFIDColumn() override {
        // OGR reports a missing column name as an empty string; callers get null instead.
        const char *name = m_layer->GetFIDColumn();
        return name && *name ? name : nullptr;
    }
    const char *GetGeometryColumn() override {
        const char *name = m_layer->GetGeometryColumn();
        return name && *name ? name : nullptr;
    }
    const char *GetRasterColumn() override {
        OGRFeatureDefn *definition = m_layer->GetLayerDefn();
        // The index is valid because Open accepted the layer through IsCatalogLayer. The lookup
        // ignores case, so the name returned has the layer's own spelling.
        return definition->GetFieldDefn(definition->GetFieldIndex(kRasterCatalogLocation))
            ->GetNameRef();
    }
    std::string GetSpatialReferenceWkt() override {
        const OGRSpatialReference *srs = m_layer->GetSpatialRef();
        if (!srs)
            return {};
        char *wkt = nullptr;
        std::string text;
        if (srs->exportToWkt(&wkt) == OGRERR_NONE && wkt)
            text = wkt;
        // exportToWkt allocates the text, so it is freed here even after an error; CPLFree accepts
        // null.
        CPLFree(wkt);
        return text;
    }
    // There is one read position per dataset, shared by everyone who uses this interface. A reader
    // that must not disturb others takes its own layer from OpenReader.
    void ResetReading() override { m_layer->ResetReading(); }
    // Null after the last record. The caller owns the feature and destroys it.
    OGRFeature *GetNextRecord() override { return m_layer->GetNextFeature(); }
    // The layer has a data source of its own, independent of this dataset's life, and must go back
    // through ReleaseLayer.
    OGRLayer *OpenReader() override {
        return DuplicateLayer(m_path.c_str(), m_layerName.c_str());
    }
    std::string GetGdalRasterRef(const OGRFeature &record) override {
        const int index = record.GetFieldIndex(GetRasterColumn());
        // A record without a location gives an empty reference, not an error.
        if (index < 0 || !record.IsFieldSetAndNotNull(index))
            return {};
        std::string location = record.GetFieldAsString(index);
        // Plain relative paths are the catalog's neighbours; names with a
        // driver prefix or a virtual file system go to GDAL as they are.
        if (location.empty() || location.find(':') != std::string::npos ||
            STARTS_WITH(location.c_str(), "/vsi") || !CPLIsFilenameRelative(location.c_str()))
            return location;
        // For a catalog in /data/a.gpkg, the location tiles/1.tif becomes /data/tiles/1.tif.
        const std::string folder = CPLGetPath(m_path.c_str());
        return CPLFormFilename(folder.c_str(), location.c_str(), nullptr);
    }

private:
    std::string m_path;
    std::string m_layerName;
    GDALDataset *m_geoPackage = nullptr;
    OGRLayer *m_layer = nullptr;
};

// Looks at the prefix alone, ignoring case, and does not touch the file.
int Identify(GDALOpenInfo *info) {
    return STARTS_WITH_CI(info->pszFilename, kRasterCatalogPrefix) ? TRUE : FALSE;
}

GDALDataset *Open(GDALOpenInfo *info) {
    if (!Identify(info))
        return nullptr;
    // Refused before anything is opened, with an error that tells the caller why.
    if (info->eAccess == GA_Update) {
        CPLError(CE_Failure, CPLE_NotSupported, "Raster catalogs are read-only");
        return nullptr;
    }
    const std::string rest = info->pszFilename + std::strlen(kRasterCatalogPrefix);
    std::string path = rest;
    std::string layerName;
    // The whole rest is tried as a file first, so a file name that itself contains a colon still
    // opens.
    if (!IsFile(path)) {
        // "<file>:<layer>": the file is everything before the last colon.
        const size_t colon = rest.rfind(':');
        if (colon == std::string::npos)
            return nullptr;
        // "/data/a.gpkg:tiles" splits into the file /data/a.gpkg and the layer tiles.
        path = rest.substr(0, colon);
        layerName = rest.substr(colon + 1);
        if (layerName.empty() || !IsFile(path))
            return nullptr;
    }
    GDALDataset *geoPackage = OpenGeoPackage(path);
    if (!geoPackage)
        return nullptr;
    OGRLayer *layer = nullptr;
    if (!layerName.empty()) {
        layer = geoPackage->GetLayerByName(layerName.c_str());
        // Covers both an unknown layer, which is null here, and a layer that is no catalog. The
        // GeoPackage has no owner yet, so it must be closed by hand.
        if (!IsCatalogLayer(layer)) {
            GDALClose(geoPackage);
            return nullptr;
        }
    }
    auto dataset = std::make_unique<RasterCatalogDataset>(path, layerName, geoPackage, layer);
    dataset->SetDescription(info->pszFilename);
    dataset->FillSubdatasets();
    // From here the caller owns the dataset, and GDALClose on it closes the GeoPackage as well.
    return dataset.release();
}

} // namespace

void RegisterRasterCatalogDriver() {
    // Makes repeated calls harmless: a second driver of the same name is not created.
    if (GDALGetDriverByName(kRasterCatalogDriver))
        return;
    auto *driver = new GDALDriver();
    driver->SetDescription(kRasterCatalogDriver);
    driver->SetMetadataItem(GDAL_DCAP_RASTER, "YES");
    driver->SetMetadataItem(GDAL_DMD_LONGNAME, "Raster catalogs of a GeoPackage (read-only)");
    driver->SetMetadataItem(GDAL_DMD_SUBDATASETS, "YES");
    driver->SetMetadataItem(GDAL_DMD_CONNECTION_PREFIX, kRasterCatalogPrefix);
    driver->pfnIdentify = Identify;
    driver->pfnOpen = Open;
    // The driver manager takes ownership of the driver.
    GetGDALDriverManager()->RegisterDriver(driver);
}

RasterCatalog *GetRasterCatalog(GDALDataset *dataset) {
    // The cast gives null for a null pointer and for datasets of other drivers. The result is the
    // same object as dataset, so it must not be used after that is closed.
    auto *catalog = dynamic_cast<RasterCatalogDataset *>(dataset);
    return catalog && catalog->IsCatalog() ? catalog : nullptr;
}

} // namespace gdalbuild
