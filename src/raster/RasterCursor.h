#pragma once

#include <cstdint>

#include "FeatureClass/CSpatialCursor.h"
#include "core/Export.h"

class OGRFeature;
class OGRGeometry;
class OGRLayer;

namespace gdalbuild {
class RasterCatalog;
}

namespace Raster {

class LRasterClass;

// A forward reader over the records of a raster class that match a filter's
// where clause and geometry (the feature's relation to the filter geometry,
// as feature cursors test it). Each feature carries one value per field of
// the cursor: the raster field a VT_BYREF reference to a new LRaster of the
// record's raster, which the caller owns (and releases) like the feature.
//
// The cursor reads through a catalog layer of its own, so cursors of one
// class never disturb each other. Made by LRasterClass::Search, given back
// with LRasterClass::ReleaseCursor.
class ORBELUNE_API RasterCursor : public CSpatialCursor {
public:
    RasterCursor(LRasterClass *rasterClass, CSpatialFitler *filter);
    ~RasterCursor() override;

    // The next record's feature, or null at the end (and while the catalog
    // does not open). A record whose raster does not open throws the
    // raster's result code; its feature is not handed out, and the next call
    // reads the record after it.
    CLFeature *NextFeatureOne() override;
    FeatureDefn *Fields() const override { return m_fields; }

private:
    friend class LRasterClass;

    // Fields from the filter (filling an empty field list with all of the
    // class's), the filter's SRS, the where clause without a trailing
    // ORDER BY, checked against the catalog. False with the reason as the
    // class's last message.
    bool InitInternal();
    // Counts the matching records without opening their rasters.
    int64_t CountMatches();
    // The reader with the filter applied, made on first use.
    bool OpenReader();
    // The next record that passes the filter, or null.
    OGRFeature *NextMatch();
    CLFeature *MakeFeature(OGRFeature &record);
    void CloseReader();

    FeatureDefn *m_fields = nullptr;
    LRasterClass *m_class = nullptr;
    CSpatialFitler *m_filter = nullptr;
    gdalbuild::RasterCatalog *m_catalog = nullptr;
    OGRLayer *m_reader = nullptr;
    OGRGeometry *m_filterGeometry = nullptr;
    bool m_finished = false;
};

} // namespace Raster
