#pragma once

#include <map>
#include <string>
#include <vector>

#include "raster/CRasterVisitor.h"
#include "raster/RasterSource.h"

class GDALDataset;

namespace Raster {

class LRasterClass;
class LRasterDataset;

// A raster database opened through GDAL: its subdatasets, classified into
// single rasters, raster classes and raster datasets. Rasters it opens belong
// to the caller.
class ORBELUNE_API DBRasterSource : public RasterSource {
public:
    // Null for kinds 0 and 3 (without touching GDAL) and for a connection
    // GDAL cannot open.
    static DBRasterSource *CreateDBRasterSource(zkRasterSourceType kind,
                                                const std::wstring &connection);
    DBRasterSource(zkRasterSourceType kind, const std::wstring &connection);

    // Type 0 scans for types 3, 2 and 1 in this order; names accumulate over
    // calls and keep the type of their first registration.
    std::vector<std::wstring> DatasetNames(zkRasterDatasetType type) override;
    zkRasterDatasetType GetDatasetType(const std::wstring &name) override;
    const std::wstring &ConnectionProperties() const { return m_connection; }

    // A single raster by name (null for a name of another type); throws the
    // visitor's result code when it does not open.
    LRaster *OpenRaster(const std::wstring &name);
    // A raster dataset (a name the scans classified as type 3) or a raster
    // class (type 2, whose catalog definition reads); null otherwise. The
    // caller owns it and does not use it after this source's release.
    LRasterDataset *OpenRasterDataset(const std::wstring &name);
    LRasterClass *OpenRasterClass(const std::wstring &name);

private:
    ~DBRasterSource() override;
    void Scan(zkRasterDatasetType type);
    void Register(const std::wstring &name, zkRasterDatasetType type);

    std::wstring m_connection;
    CRasterVisitor m_visitor{RasterFuncEngine};
    std::map<std::wstring, zkRasterDatasetType> m_types;
    GDALDataset *m_dataset = nullptr;
};

} // namespace Raster
