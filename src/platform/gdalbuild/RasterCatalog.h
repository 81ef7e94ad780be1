#pragma once

#include <cstdint>
#include <string>

class GDALDataset;
class OGRFeature;
class OGRFeatureDefn;
class OGRLayer;

// Raster catalogs: tables whose records carry a footprint, attributes and the
// name of one raster each, in the shape `gdaltindex` writes (a polygon layer
// with a text field "location") inside a GeoPackage. A read-only GDAL driver
// of ours opens them, so a raster database source lists and classifies them
// through GDAL's subdataset list like any other raster container:
//
//   "RASTERCATALOG:<file>"          the GeoPackage: its subdatasets are the
//                                   GeoPackage itself (a set of catalogs)
//                                   followed by one entry per catalog layer;
//   "RASTERCATALOG:<file>:<layer>"  one catalog: its only subdataset is itself.
namespace gdalbuild {

inline constexpr const char *kRasterCatalogPrefix = "RASTERCATALOG:";
inline constexpr const char *kRasterCatalogDriver = "OrbeluneRasterCatalog";
// The text field that names each record's raster.
inline constexpr const char *kRasterCatalogLocation = "location";

// Adds the driver to GDAL's driver manager (once; again after the manager was
// destroyed). Called at GDAL set-up, after GDALAllRegister.
void RegisterRasterCatalogDriver();

// The catalog interface of a dataset opened on one catalog.
class RasterCatalog {
public:
    virtual ~RasterCatalog() = default;

    // The catalog's fields in OGR's order (the location field among them).
    virtual OGRFeatureDefn *GetCatalogDefn() = 0;
    virtual int64_t GetRecordCount() = 0;
    // Column names; null when the catalog has no such column.
    virtual const char *GetFIDColumn() = 0;
    virtual const char *GetGeometryColumn() = 0;
    virtual const char *GetRasterColumn() = 0;
    // The footprints' spatial reference as WKT; empty when there is none.
    virtual std::string GetSpatialReferenceWkt() = 0;

    // Sequential reading of the dataset's own layer. Readers that must not
    // disturb each other take a reader of their own (OpenReader).
    virtual void ResetReading() = 0;
    // The next record, which the caller destroys (OGRFeature::DestroyFeature).
    virtual OGRFeature *GetNextRecord() = 0;

    // An independent layer over the catalog on a data source of its own, for
    // one reader (filters set on it touch nobody else); given back with
    // gdalbuild::ReleaseLayer. Null when the file cannot be opened again.
    virtual OGRLayer *OpenReader() = 0;

    // The GDAL name of a record's raster (read from this catalog or from one
    // of its readers): a location relative to the catalog's folder is taken
    // from there, as gdaltindex writes the paths it was given. Empty when the
    // record names no raster.
    virtual std::string GetGdalRasterRef(const OGRFeature &record) = 0;
};

// The catalog interface of a dataset opened on a catalog; null for any other
// dataset (the GeoPackage as a whole included).
RasterCatalog *GetRasterCatalog(GDALDataset *dataset);

} // namespace gdalbuild
