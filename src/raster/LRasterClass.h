#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"

class CMemoryStream;
class CRasterVisitor;
class CSpatialCursor;
class CSpatialFitler;
class FeatureDefn;

namespace gdalbuild {
class RasterCatalog;
}

namespace Raster {

class RasterSource;

// A catalog of rasters of a raster database read like a feature class: its
// fields are the catalog's FID (1), footprint (2) and raster (3) columns and
// then every catalog field in OGR's order; its cursors hand out one feature
// per record whose raster value refers to a new LRaster of the record's
// raster.
//
// The catalog is opened through the source's visitor and stays in its cache:
// a class, and the cursors it made, are not used after their source's release.
// Made by DBRasterSource::OpenRasterClass or a raster dataset; the caller owns
// it and deletes it.
class ORBELUNE_API LRasterClass {
public:
    LRasterClass(const std::wstring &name, RasterSource *source, CRasterVisitor *visitor);
    virtual ~LRasterClass();
    LRasterClass(const LRasterClass &) = delete;
    LRasterClass &operator=(const LRasterClass &) = delete;

    // Reads the field definition once; false when the name opens no catalog.
    bool InitInternal();

    // The class's fields (null before InitInternal); the class keeps them.
    virtual FeatureDefn *GetFields();
    // A cursor over the records that match the filter (null: the class's own
    // filter, every record and field), or null with the reason as the last
    // message. Given back with ReleaseCursor.
    virtual CSpatialCursor *Search(CSpatialFitler *filter);
    // The records matching the filter (every record for null or a filter
    // without a where clause or geometry); 0 when the catalog does not open.
    virtual int32_t GetFeatureCount(CSpatialFitler *filter);
    virtual void ReleaseCursor(CSpatialCursor *cursor);
    virtual const std::wstring &GetLastMessage() const { return m_lastMessage; }
    // The footprints' spatial reference; when the catalog no longer opens,
    // the one read last.
    virtual const std::wstring &GetSpatialReferenceWKT();

    RasterSource *GetRasterSource() const { return m_source; }
    const std::wstring &GetName() const { return m_name; }
    CRasterVisitor *GetRasterVisitor() const { return m_visitor; }
    void SetLastMessage(const std::wstring &message) { m_lastMessage = message; }

    // The catalog through the visitor's dataset cache, or null.
    gdalbuild::RasterCatalog *OpenCatalog();

    // A raster class is not kept in project files: both answer 0 and touch
    // nothing.
    int32_t Save(CMemoryStream &stream);
    static int32_t Load(CMemoryStream &stream, LRasterClass *&rasterClass);

private:
    RasterSource *m_source = nullptr;
    std::wstring m_name;
    CRasterVisitor *m_visitor = nullptr;
    std::wstring m_spatialReference;
    std::wstring m_lastMessage;
    FeatureDefn *m_fields = nullptr;
    bool m_initialised = false;
    CSpatialFitler *m_defaultFilter = nullptr;
};

} // namespace Raster
