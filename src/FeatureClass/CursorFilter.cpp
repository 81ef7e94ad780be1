/*
 * Turns a cursor's filter into what the cursor works with: a field list, a verdict on the filter
 * geometry's spatial reference, and that geometry moved into the layer's reference. Both spatial
 * functions parse their texts through ReadSpatialReference, so one axis order holds throughout.
 * Field lists and geometries are handed to the caller, who must release or destroy them.
 */
#include "FeatureClass/CursorFilter.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include "FeatureClass/CLField.h"
#include "FeatureClass/CSpatialFitler.h"
#include "FeatureClass/FeatureDefn.h"
#include "platform/gdalbuild/QuietGdalErrors.h"
#include "platform/text/Utf16.h"
#include "platform/text/WideFormat.h"

namespace cursorfilter {

bool ReadSpatialReference(const std::wstring &text, OGRSpatialReference &srs) {
    // GDAL 3 otherwise follows the authority's axis order, latitude first for EPSG:4326, and x and
    // y would change places.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    QuietGdalErrors quiet;
    return !text.empty() && srs.SetFromUserInput(platform::WideToUtf8(text).c_str()) == OGRERR_NONE;
}

FeatureDefn *SelectFields(FeatureDefn *classFields, CSpatialFitler &filter, bool valuesOnly) {
    const std::vector<FldNameTypeStru> wanted = filter.GetSelectFields();
    if (wanted.empty()) {
        // A clone starts with count 0, so this one reference is the caller's and its Release
        // deletes the list.
        FeatureDefn *fields = classFields->Clone();
        fields->Reference();
        for (int32_t i = 0; i < fields->GetFieldCount(); ++i) {
            const CLField *field = fields->GetFieldDefn(i);
            filter.AddField(field->GetName(), field->GetFieldType());
        }
        return fields;
    }
    FeatureDefn *fields = FeatureDefn::CreateFeatureDefn(nullptr);
    fields->Reference();
    for (const FldNameTypeStru &entry : wanted) {
        if (valuesOnly && (entry.type == FieldTypeFID || entry.type == FieldTypeGeometry))
            continue;
        for (int32_t i = 0; i < classFields->GetFieldCount(); ++i) {
            const CLField *field = classFields->GetFieldDefn(i);
            if (field->GetFieldType() == entry.type &&
                FieldNamesEqual(field->GetName(), entry.name)) {
                fields->AddFieldDefn(field);
                // The first match ends the search, so an entry adds at most one field; an entry
                // the class lacks adds none.
                break;
            }
        }
    }
    return fields;
}

std::wstring CheckGeometrySRS(CSpatialFitler &filter) {
    if (!filter.GetGeometryObj())
        return {};
    const std::wstring srsText = filter.GetGeomSRS();
    // The parsed reference is dropped; only whether the text reads matters here.
    OGRSpatialReference srs;
    if (ReadSpatialReference(srsText, srs))
        return {};
    return platform::FormatWide(L"coordsys:%s error!please check it.", srsText.c_str());
}

OGRGeometry *GeometryInLayerSRS(CSpatialFitler &filter, const std::wstring &layerSrs) {
    OGRGeometry *geometry = filter.GetGeometryObjOGR();
    if (!geometry)
        return nullptr;
    OGRSpatialReference target;
    // Without a readable target or a reference on the geometry itself, the geometry goes back in
    // its own coordinates.
    if (ReadSpatialReference(layerSrs, target) && geometry->getSpatialReference()) {
        QuietGdalErrors quiet;
        geometry->transformTo(&target);
    }
    return geometry;
}

} // namespace cursorfilter
