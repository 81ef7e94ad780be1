/*
 * Presents a raster catalog as a feature class. InitInternal builds the field list from the
 * catalog's definition and must succeed before GetFields has anything to give. Search hands the
 * class and a filter to a RasterCursor, while counting either asks the catalog directly or runs
 * such a cursor. The catalog pointer is not stored: each use opens it again by name through the
 * visitor.
 */
#include "raster/LRasterClass.h"

#include <ogr_feature.h>

#include "FeatureClass/CFeatureClass.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureDefn.h"
#include "platform/gdalbuild/RasterCatalog.h"
#include "platform/text/Utf16.h"
#include "raster/CRasterVisitor.h"
#include "raster/RasterCursor.h"

namespace Raster {

LRasterClass::LRasterClass(const std::wstring &name, RasterSource *source,
                           CRasterVisitor *visitor)
    : m_source(source), m_name(name), m_visitor(visitor), m_defaultFilter(new CSpatialFitler()) {}

LRasterClass::~LRasterClass() {
    if (m_defaultFilter)
        m_defaultFilter->Release();
    // Null when InitInternal never succeeded.
    if (m_fields)
        m_fields->Release();
}

gdalbuild::RasterCatalog *LRasterClass::OpenCatalog() {
    if (!m_visitor)
        return nullptr;
    return gdalbuild::GetRasterCatalog(m_visitor->OpenEx(m_name));
}

bool LRasterClass::InitInternal() {
    if (m_initialised)
        return true;
    gdalbuild::RasterCatalog *catalog = OpenCatalog();
    OGRFeatureDefn *catalogFields = catalog ? catalog->GetCatalogDefn() : nullptr;
    // Leaving here keeps m_initialised false, so a later call tries the catalog again.
    if (!catalogFields)
        return false;
    FeatureDefn *fields = FeatureDefn::CreateFeatureDefn(nullptr);
    // The destructor's Release gives this reference back.
    fields->Reference();
    const auto addColumn = [fields](const char *name, FieldBaseType type) {
        // A catalog may lack one of the special columns; its null name adds no field.
        if (!name)
            return;
        const CLField field(type, platform::Utf8ToWide(name));
        fields->AddFieldDefn(&field);
    };
    addColumn(catalog->GetFIDColumn(), FieldTypeFID);
    addColumn(catalog->GetGeometryColumn(), FieldTypeGeometry);
    addColumn(catalog->GetRasterColumn(), FieldTypeRaster);
    // Every catalog field follows, the raster column's text among them.
    for (int i = 0; i < catalogFields->GetFieldCount(); ++i) {
        const OGRFieldDefn *field = catalogFields->GetFieldDefn(i);
        addColumn(field->GetNameRef(),
                  static_cast<FieldBaseType>(CFeatureClass::FieldTypeOfOgr(field->GetType())));
    }
    m_fields = fields;
    m_initialised = true;
    return true;
}

FeatureDefn *LRasterClass::GetFields() {
    return m_fields;
}

CSpatialCursor *LRasterClass::Search(CSpatialFitler *filter) {
    // The cursor works on the caller's own filter here, unlike in GetFeatureCount, which hands it
    // a copy.
    auto *cursor = new RasterCursor(this, filter ? filter : m_defaultFilter);
    if (!cursor->InitInternal()) {
        delete cursor;
        return nullptr;
    }
    return cursor;
}

int32_t LRasterClass::GetFeatureCount(CSpatialFitler *filter) {
    gdalbuild::RasterCatalog *catalog = OpenCatalog();
    if (!catalog)
        return 0;
    // With no condition to test, the catalog's record count is the answer and no cursor has to
    // run.
    if (!filter || (filter->GetWhereClause().empty() && !filter->GetGeometryObj()))
        return static_cast<int32_t>(catalog->GetRecordCount());
    // Counting leaves the caller's filter as it was (a search would add the
    // class's fields to an empty field list).
    CSpatialFitler copy(*filter);
    RasterCursor cursor(this, &copy);
    if (!cursor.InitInternal())
        return 0;
    return static_cast<int32_t>(cursor.CountMatches());
}

void LRasterClass::ReleaseCursor(CSpatialCursor *cursor) {
    delete cursor;
}

const std::wstring &LRasterClass::GetSpatialReferenceWKT() {
    // The result refers to a member that the next call may overwrite, so a caller that needs the
    // text for longer copies it.
    if (gdalbuild::RasterCatalog *catalog = OpenCatalog())
        m_spatialReference = platform::Utf8ToWide(catalog->GetSpatialReferenceWkt());
    return m_spatialReference;
}

int32_t LRasterClass::Save(CMemoryStream &) {
    return 0;
}

int32_t LRasterClass::Load(CMemoryStream &, LRasterClass *&) {
    return 0;
}

} // namespace Raster
