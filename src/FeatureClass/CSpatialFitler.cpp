/*
 * Holds the terms of a feature query and turns its filter outline into WKT or an OGR geometry in
 * the wanted spatial reference. PutGeometryObj stores the outline together with the code of the
 * coordinate system current at that moment, and the later getters read that pair.
 * GetGeometryObjOGR builds on GetGeometryObjWKT, which reprojects a copy, so repeated calls start
 * from the same stored outline.
 */
#include "FeatureClass/CSpatialFitler.h"

#include <ogr_geometry.h>
#include <ogr_spatialref.h>

#include <memory>

#include "FeatureClass/FilterShape.h"
#include "core/CCoordSystem.h"
#include "core/ProjectedCoordinates.h"
#include "platform/text/Utf16.h"

namespace {

// Text of a coordinate system as spatial-reference readers take it: the
// geographic system 1 by name, a registered one by its WKT.
std::wstring CoordinateSystemText(int32_t code) {
    if (code == static_cast<int32_t>(CCoordSystem::kGeographicCode))
        return L"WGS84";
    const char *wkt = GetPCS(static_cast<uint32_t>(code));
    return wkt ? platform::Utf8ToWide(wkt) : std::wstring();
}

bool ReadSrs(const std::wstring &text, OGRSpatialReference &srs) {
    // Keeps coordinates in x, y (longitude, latitude) order; WGS84's own axis order is latitude
    // first, which would swap the outline's axes in a transform.
    srs.SetAxisMappingStrategy(OAMS_TRADITIONAL_GIS_ORDER);
    return !text.empty() && srs.SetFromUserInput(platform::WideToUtf8(text).c_str()) == OGRERR_NONE;
}

std::unique_ptr<OGRGeometry> ParseWkt(const std::wstring &wkt, OGRSpatialReference *srs) {
    OGRGeometry *geometry = nullptr;
    const std::string text = platform::WideToUtf8(wkt);
    if (OGRGeometryFactory::createFromWkt(text.c_str(), srs, &geometry) != OGRERR_NONE)
        return nullptr;
    return std::unique_ptr<OGRGeometry>(geometry);
}

} // namespace

CSpatialFitler::CSpatialFitler()
    : m_relationNames{{1, L"equals"},   {2, L"disjoint"}, {3, L"touches"},    {4, L"within"},
                      {5, L"overlaps"}, {6, L"crosses"},  {7, L"intersects"}, {8, L"contains"}} {}

void CSpatialFitler::Release() {
    if (m_released)
        return;
    m_released = 1;
    delete this;
}

const std::wstring &CSpatialFitler::GetSpatialRelStr() const {
    // Static because the caller receives a reference that must outlive this call.
    static const std::wstring none;
    const auto found = m_relationNames.find(m_spatialRel);
    return found == m_relationNames.end() ? none : found->second;
}

bool CSpatialFitler::PutGeomSRS(const std::wstring &srs) {
    OGRSpatialReference reference;
    if (!ReadSrs(srs, reference))
        return false;
    // Only the checked text is kept; each use parses it again.
    m_geomSrs = srs;
    return true;
}

const std::wstring &CSpatialFitler::GetGeomSRS() {
    // The derived text is stored, so it stays in force like one that was put, even if a later
    // geometry is put under another coordinate system. The code is -1 until a geometry has been
    // put.
    if (m_geomSrs.empty() && m_coordinateSystemId != -1)
        m_geomSrs = CoordinateSystemText(m_coordinateSystemId);
    return m_geomSrs;
}

void CSpatialFitler::PutGeometryObj(CLocation *object) {
    if (!object)
        return;
    m_coordinateSystemId = static_cast<int32_t>(CCoordSystem::GetCurrentCode());
    try {
        m_geometryWkt = platform::Utf8ToWide(FilterShapes::Read(*object).ToWkt());
    } catch (...) {
        // An outline that cannot be read leaves the text empty, which the getters turn into an
        // empty string or null.
        m_geometryWkt.clear();
    }
    m_geometryObject = object;
}

bool CSpatialFitler::AddField(const std::wstring &name, FieldBaseType type) {
    // Name and kind must both match, so one name may be listed once per kind.
    for (const FldNameTypeStru &field : m_fields)
        if (field.type == type && FieldNamesEqual(field.name, name))
            return false;
    m_fields.push_back({name, type});
    return true;
}

void CSpatialFitler::RemoveField(const std::wstring &name, FieldBaseType type) {
    for (auto it = m_fields.begin(); it != m_fields.end(); ++it)
        if (it->type == type && FieldNamesEqual(it->name, name)) {
            m_fields.erase(it);
            return;
        }
}

void CSpatialFitler::Reset() {
    m_geometryObject = nullptr;
    m_fields.clear();
    m_whereClause.clear();
    m_geomSrs.clear();
    m_geometryWkt.clear();
    m_spatialRel = SpatialRelWithin;
    m_ignoreGeometry = 1;
}

std::wstring CSpatialFitler::GetGeometryObjWKT() {
    // Without a wanted reference the outline is returned as put, untransformed.
    if (m_geometryWkt.empty() || m_geomSrs.empty())
        return m_geometryWkt;
    OGRSpatialReference from;
    OGRSpatialReference to;
    if (!ReadSrs(CoordinateSystemText(m_coordinateSystemId), from) || !ReadSrs(m_geomSrs, to))
        return {};
    // Declared after both references so that it is destroyed before them: it points to these stack
    // objects.
    std::unique_ptr<OGRGeometry> geometry = ParseWkt(m_geometryWkt, &from);
    if (!geometry || geometry->transformTo(&to) != OGRERR_NONE)
        return {};
    char *text = nullptr;
    if (geometry->exportToWkt(&text) != OGRERR_NONE || !text) {
        CPLFree(text);
        return {};
    }
    std::wstring wkt = platform::Utf8ToWide(text);
    CPLFree(text);
    return wkt;
}

OGRGeometry *CSpatialFitler::GetGeometryObjOGR() {
    // If no reference was put, this text is still in the system of the put, and GetGeomSRS then
    // derives that same system, so the two agree.
    const std::wstring wkt = GetGeometryObjWKT();
    const std::wstring &srsText = GetGeomSRS();
    if (wkt.empty() || srsText.empty())
        return nullptr;
    // On the heap and reference counted, because the returned geometry keeps using it after this
    // method ends.
    auto *srs = new OGRSpatialReference();
    if (!ReadSrs(srsText, *srs)) {
        srs->Release();
        return nullptr;
    }
    std::unique_ptr<OGRGeometry> geometry = ParseWkt(wkt, srs);
    // The geometry holds its own reference to the spatial reference.
    srs->Release();
    return geometry.release();
}
