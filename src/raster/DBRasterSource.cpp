/*
 * Opens a database connection through GDAL and sorts its subdatasets by what opens beneath them:
 * nothing listed makes a single raster, exactly one a raster class, two or more a raster dataset.
 * Scans fill a list of names and a map from name to type, and the open calls consult that map. A
 * raster dataset or class can therefore be opened only after a DatasetNames scan has registered
 * its name. One visitor opens the datasets here and is also lent to the classes and raster
 * datasets handed out.
 */
#include "raster/DBRasterSource.h"

#include <cpl_string.h>
#include <gdal_priv.h>

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/text/Utf16.h"
#include "raster/LRaster.h"
#include "raster/LRasterClass.h"
#include "raster/LRasterDataset.h"
#include "raster/SourceOpening.h"

namespace Raster {

namespace {

// The values of a dataset's subdataset list: name and description items
// alike, each the text after its first "=".
std::vector<std::wstring> SubdatasetValues(GDALDataset *dataset) {
    std::vector<std::wstring> values;
    if (!dataset)
        return values;
    char **items = dataset->GetMetadata("SUBDATASETS");
    for (int i = 0; items && items[i]; ++i) {
        // Splitting at the first "=" keeps a connection text whole:
        // "SUBDATASET_1_NAME=PG:dbname=gis" gives "PG:dbname=gis".
        const char *equals = std::strchr(items[i], '=');
        if (equals)
            values.push_back(platform::Utf8ToWide(equals + 1));
    }
    return values;
}

} // namespace

DBRasterSource *DBRasterSource::CreateDBRasterSource(zkRasterSourceType kind,
                                                     const std::wstring &connection) {
    if (kind == RasterSourceFile || kind == RasterSourceWebMap)
        return nullptr;
    auto *source = new DBRasterSource(kind, connection);
    source->m_dataset = source->m_visitor.OpenEx(connection);
    if (!source->m_dataset) {
        source->Release();
        return nullptr;
    }
    return source;
}

DBRasterSource::DBRasterSource(zkRasterSourceType kind, const std::wstring &connection)
    : RasterSource(kind), m_connection(connection) {}

DBRasterSource::~DBRasterSource() {
    m_visitor.Close();
    m_visitor.CloseEx();
}

void DBRasterSource::Register(const std::wstring &name, zkRasterDatasetType type) {
    // The list holds each name once, in the order the scans met them.
    if (std::find(m_names.begin(), m_names.end(), name) == m_names.end())
        m_names.push_back(name);
    m_types.emplace(name, type); // the first registration wins
}

void DBRasterSource::Scan(zkRasterDatasetType type) {
    for (const std::wstring &value : SubdatasetValues(m_dataset)) {
        // Descriptions are tried like names; a text GDAL cannot open is passed over.
        GDALDataset *dataset = m_visitor.OpenEx(value);
        if (!dataset)
            continue;
        const std::vector<std::wstring> inner = SubdatasetValues(dataset);
        if (type == RasterDatasetSingle) {
            if (inner.empty())
                Register(value, RasterDatasetSingle);
        } else if (type == RasterDatasetClass) {
            // One inner subdataset yields two values, its name and its description. When only the
            // name opens, the count is 1 and that inner name, not the outer value, is registered.
            int opened = 0;
            std::wstring last;
            for (const std::wstring &innerValue : inner)
                if (m_visitor.OpenEx(innerValue)) {
                    ++opened;
                    last = innerValue;
                }
            if (opened == 1)
                Register(last, RasterDatasetClass);
        } else if (type == RasterDatasetSet && inner.size() >= 2) {
            int opened = 0;
            for (const std::wstring &innerValue : inner)
                if (m_visitor.OpenEx(innerValue))
                    ++opened;
            // A set goes under its outer value, since it stands for several inner rasters rather
            // than one of them.
            if (opened >= 2 && !value.empty())
                Register(value, RasterDatasetSet);
        }
    }
}

std::vector<std::wstring> DBRasterSource::DatasetNames(zkRasterDatasetType type) {
    if (type == RasterDatasetUnknown) {
        Scan(RasterDatasetSet);
        Scan(RasterDatasetClass);
        Scan(RasterDatasetSingle);
    } else if (type >= RasterDatasetSingle && type <= RasterDatasetSet) {
        Scan(type);
    }
    // A type outside the known range scans nothing and gets the names gathered so far.
    return m_names;
}

zkRasterDatasetType DBRasterSource::GetDatasetType(const std::wstring &name) {
    const auto found = m_types.find(name);
    return found == m_types.end() ? RasterDatasetUnknown : found->second;
}

LRaster *DBRasterSource::OpenRaster(const std::wstring &name) {
    const auto found = m_types.find(name);
    // A name no scan has registered is let through and tried; only one known to be a class or a
    // dataset is refused.
    if (found != m_types.end() && found->second != RasterDatasetSingle)
        return nullptr;
    return OpenNew(name, this);
}

LRasterDataset *DBRasterSource::OpenRasterDataset(const std::wstring &name) {
    if (GetDatasetType(name) != RasterDatasetSet)
        return nullptr;
    return new LRasterDataset(name, this, &m_visitor);
}

LRasterClass *DBRasterSource::OpenRasterClass(const std::wstring &name) {
    if (GetDatasetType(name) != RasterDatasetClass)
        return nullptr;
    auto rasterClass = std::make_unique<LRasterClass>(name, this, &m_visitor);
    // When the catalog cannot be read, the unique_ptr destroys the half-made class.
    return rasterClass->InitInternal() ? rasterClass.release() : nullptr;
}

} // namespace Raster
