/*
 * Walks the catalog records that pass a filter and turns each into a feature with one value per
 * cursor field. InitInternal has to succeed first: it fills the field list that MakeFeature loops
 * over and trims the where clause that OpenReader applies. After that NextFeatureOne and
 * CountMatches both pull records from NextMatch, which opens the reader on first use and closes it
 * at the end. They share that reader and its finished flag, so a count run to the end leaves
 * nothing for NextFeatureOne to hand out.
 */
#include "raster/RasterCursor.h"

#include <ogr_feature.h>
#include <ogr_geometry.h>
#include <ogrsf_frmts.h>

#include <vector>

#include "FeatureClass/CLFeature.h"
#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/CursorFilter.h"
#include "FeatureClass/FeatureDefn.h"
#include "FeatureClass/SpatialRelation.h"
#include "FeatureClass/WktWriter.h"
#include "platform/gdalbuild/GdalBuild.h"
#include "platform/gdalbuild/QuietGdalErrors.h"
#include "platform/gdalbuild/RasterCatalog.h"
#include "platform/oleaut/OleAuto.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"
#include "raster/LRaster.h"
#include "raster/LRasterClass.h"
#include "raster/SourceOpening.h"

using platform::VARIANT;

namespace Raster {

namespace {

VARIANT Empty() {
    VARIANT value;
    platform::VariantInit(&value);
    return value;
}

// A null pointer gives an empty string, not an empty variant. The BSTR is newly allocated and goes
// with the value to whoever takes it.
VARIANT Text(const char *utf8) {
    VARIANT value = Empty();
    value.vt = platform::VT_BSTR;
    value.bstrVal = platform::SysAllocStringFromUtf8(utf8 ? utf8 : "");
    return value;
}

// Rasters are the only values a feature of a raster cursor does not free:
// those made for a record that is not handed out go here.
void ReleaseRasters(const std::vector<LRaster *> &rasters) {
    for (LRaster *raster : rasters)
        raster->Release();
}

} // namespace

RasterCursor::RasterCursor(LRasterClass *rasterClass, CSpatialFitler *filter)
    : m_class(rasterClass), m_filter(filter) {}

// The class and the filter are borrowed, so only the reader, the filter geometry and the field
// list are given up here.
RasterCursor::~RasterCursor() {
    CloseReader();
    if (m_fields)
        m_fields->Release();
    m_fields = nullptr;
}

bool RasterCursor::InitInternal() {
    if (!m_class || !m_filter)
        return false;
    FeatureDefn *classFields = m_class->GetFields();
    if (!classFields || classFields->GetFieldCount() == 0)
        return false;
    // Kept in the member straight away, so the destructor also releases the list when one of the
    // checks below refuses the filter.
    m_fields = cursorfilter::SelectFields(classFields, *m_filter, false);
    const std::wstring refusal = cursorfilter::CheckGeometrySRS(*m_filter);
    if (!refusal.empty()) {
        m_class->SetLastMessage(refusal);
        return false;
    }
    const std::wstring where = CutOrderBy(m_filter->GetWhereClause());
    // The trimmed clause goes back into the filter itself, because OpenReader reads it from there
    // again. The caller's filter object is changed by this.
    m_filter->PutWhereClause(where);
    // The where clause is the caller's: it must read as an attribute filter
    // of the catalog in OGR's own grammar, never as anything more.
    if (!where.empty()) {
        gdalbuild::RasterCatalog *catalog = m_class->OpenCatalog();
        if (catalog && gdalbuild::Compile2(catalog->GetCatalogDefn(),
                                           platform::WideToUtf8(where).c_str()) != 0) {
            m_class->SetLastMessage(
                platform::FormatWide(L"attribute filter failed! %s", where.c_str()));
            return false;
        }
    }
    return true;
}

// Can run more than once, as it does when NextMatch reaches the end and the destructor follows:
// both pointers are nulled. It leaves m_finished alone, so closing by itself does not mark the
// cursor as done.
void RasterCursor::CloseReader() {
    if (m_reader)
        gdalbuild::ReleaseLayer(m_reader);
    m_reader = nullptr;
    OGRGeometryFactory::destroyGeometry(m_filterGeometry);
    m_filterGeometry = nullptr;
}

// True means that NextMatch may go on, which includes the case where m_finished has just been set.
// After a false m_reader is null, so the next call starts again from the catalog.
bool RasterCursor::OpenReader() {
    if (m_reader)
        return true;
    m_catalog = m_class->OpenCatalog();
    if (!m_catalog)
        return false;
    m_reader = m_catalog->OpenReader();
    if (!m_reader)
        return false;
    QuietGdalErrors quiet;
    const std::wstring &where = m_filter->GetWhereClause();
    if (!where.empty() &&
        m_reader->SetAttributeFilter(platform::WideToUtf8(where).c_str()) != OGRERR_NONE) {
        CloseReader();
        return false;
    }
    if (m_filter->GetGeometryObj()) {
        // Belongs to the cursor until CloseReader destroys it. It is brought into the layer's
        // reference system because NextMatch compares it directly with the geometries of the
        // records.
        m_filterGeometry =
            cursorfilter::GeometryInLayerSRS(*m_filter, m_class->GetSpatialReferenceWKT());
        if (!m_filterGeometry) {
            // A filter geometry that cannot be made matches nothing.
            m_finished = true;
            return true;
        }
        // The index narrows the candidates of every relation but the one
        // that keeps what lies apart.
        if (m_filter->GetSpatialRel() != SpatialRelDisjoint)
            m_reader->SetSpatialFilter(m_filterGeometry);
    }
    m_reader->ResetReading();
    return true;
}

OGRFeature *RasterCursor::NextMatch() {
    // m_finished is tested again after OpenReader, which sets it and still returns true when the
    // filter geometry cannot be made.
    if (m_finished || !OpenReader() || m_finished)
        return nullptr;
    QuietGdalErrors quiet;
    while (OGRFeature *record = m_reader->GetNextFeature()) {
        // OGR's spatial filter may let a record through on its envelope alone, so the exact
        // relation is tested here. Without a filter geometry the first record read is a match. A
        // returned record belongs to the caller, a rejected one is destroyed here.
        if (!m_filterGeometry ||
            FeatureRelates(record->GetGeometryRef(), m_filterGeometry, m_filter->GetSpatialRel()))
            return record;
        OGRFeature::DestroyFeature(record);
    }
    m_finished = true;
    CloseReader();
    return nullptr;
}

int64_t RasterCursor::CountMatches() {
    int64_t count = 0;
    while (OGRFeature *record = NextMatch()) {
        ++count;
        OGRFeature::DestroyFeature(record);
    }
    return count;
}

CLFeature *RasterCursor::NextFeatureOne() {
    if (!m_class || !m_class->GetRasterVisitor())
        return nullptr;
    OGRFeature *record = NextMatch();
    if (!record)
        return nullptr;
    CLFeature *feature = nullptr;
    // A raster that does not open throws out of MakeFeature. Nothing else holds the record, so it
    // has to be destroyed on that path too.
    try {
        feature = MakeFeature(*record);
    } catch (...) {
        OGRFeature::DestroyFeature(record);
        throw;
    }
    OGRFeature::DestroyFeature(record);
    return feature;
}

CLFeature *RasterCursor::MakeFeature(OGRFeature &record) {
    auto *feature = new CLFeature(this);
    feature->SetFID(static_cast<int32_t>(record.GetFID()));
    std::string wkt;
    if (const OGRGeometry *geometry = record.GetGeometryRef()) {
        WktWriter::Write(*geometry, wkt);
        OGREnvelope envelope;
        geometry->getEnvelope(&envelope);
        // The vertical pair goes in with the larger value first: an envelope of X 10 to 20 and Y
        // 30 to 40 is passed as 10, 20, 40, 30.
        feature->SetCachedExtent(envelope.MinX, envelope.MaxX, envelope.MaxY, envelope.MinY);
    }
    if (!wkt.empty())
        feature->SetGeometry(wkt.c_str());

    RasterSource *source = m_class->GetRasterSource();
    // Rasters are opened for the two database kinds only. With another source, or none, the raster
    // field stays an empty variant.
    const bool databaseSource =
        source && (source->GetRasterSourceType() == RasterSourceDatabase ||
                   source->GetRasterSourceType() == RasterSourceDatabase2);
    std::vector<LRaster *> rasters;
    try {
        for (int32_t i = 0; i < m_fields->GetFieldCount(); ++i) {
            const CLField *field = m_fields->GetFieldDefn(i);
            VARIANT value = Empty();
            // Looked up by name because the cursor's fields need not stand in the order of the
            // catalog's columns. A field without a column gives -1, which must be ruled out before
            // the index is used.
            const int k = record.GetFieldIndex(platform::WideToUtf8(field->GetName()).c_str());
            const bool set = k >= 0 && record.IsFieldSetAndNotNull(k);
            switch (field->GetFieldType()) {
            case FieldTypeFID:
                value.vt = platform::VT_I4;
                value.lVal = static_cast<int32_t>(record.GetFID());
                break;
            case FieldTypeGeometry:
                // A record without footprint still has a (blank) text.
                value = Text(wkt.c_str());
                break;
            case FieldTypeRaster: {
                if (!databaseSource)
                    break;
                const std::string name = m_catalog ? m_catalog->GetGdalRasterRef(record) : "";
                if (name.empty())
                    break;
                LRaster *raster = OpenNew(platform::Utf8ToWide(name), source);
                // Noted as soon as it is open, so that a later field that throws still gets it
                // released.
                rasters.push_back(raster);
                value.vt = platform::VT_BYREF;
                value.byref = raster;
                break;
            }
            case FieldTypeString:
            case FieldTypeDateTime:
            case FieldTypeDate:
            case FieldTypeTime:
                // A null column stays an empty variant, which keeps it distinct from a column
                // holding blank text. The numeric cases below do the same, so null is not read as
                // 0.
                if (set)
                    value = Text(record.GetFieldAsString(k));
                break;
            case FieldTypeInteger:
                if (set) {
                    value.vt = platform::VT_I4;
                    value.lVal = record.GetFieldAsInteger(k);
                }
                break;
            case FieldTypeSingle:
            case FieldTypeDouble:
                if (set) {
                    value.vt = platform::VT_R8;
                    value.dblVal = record.GetFieldAsDouble(k);
                }
                break;
            default:
                break;
            }
            // Appended even when empty, so that value i of the feature stays the value of field i.
            feature->AppendValue(value);
        }
    } catch (...) {
        // Both releases are needed: the feature does not free the rasters its values refer to.
        feature->Release();
        ReleaseRasters(rasters);
        throw;
    }
    return feature;
}

} // namespace Raster
