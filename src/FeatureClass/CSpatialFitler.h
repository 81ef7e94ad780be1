#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "FeatureClass/CLField.h"
#include "core/Export.h"

class CLocation;
class OGRGeometry;

// Spatial relation of a filter geometry to the features (32-bit).
enum SpatialRelType : int32_t {
    SpatialRelEquals = 1,
    SpatialRelDisjoint = 2,
    SpatialRelTouches = 3,
    SpatialRelWithin = 4,
    SpatialRelOverlaps = 5,
    SpatialRelCrosses = 6,
    SpatialRelIntersects = 7,
    SpatialRelContains = 8,
};

// One field a query delivers.
struct FldNameTypeStru {
    std::wstring name;
    FieldBaseType type = FieldTypeUnknown;
};

// What a feature query asks for: a where clause, a filter geometry taken
// from a scene object with the spatial reference it is wanted in, a spatial
// relation, whether geometry comes with the features, and the fields.
class ORBELUNE_API CSpatialFitler {
public:
    CSpatialFitler();
    CSpatialFitler(const CSpatialFitler &other) = default;
    CSpatialFitler &operator=(const CSpatialFitler &other) = default;
    ~CSpatialFitler() = default;

    // Deletes the filter on the first call; later calls do nothing.
    void Release();

    void PutWhereClause(const std::wstring &where) { m_whereClause = where; }
    const std::wstring &GetWhereClause() const { return m_whereClause; }
    void PutSpatialRel(SpatialRelType relation) { m_spatialRel = relation; }
    SpatialRelType GetSpatialRel() const { return m_spatialRel; }
    // The relation's name as the web service spells it; empty outside 1-8.
    const std::wstring &GetSpatialRelStr() const;
    void PutIgnoreGeometry(bool ignore) { m_ignoreGeometry = ignore ? 1 : 0; }
    bool GetIgnoreGeometry() const { return m_ignoreGeometry != 0; }
    void PutFIDMode(bool on) { m_fidMode = on ? 1 : 0; }
    bool GetFIDMode() const { return m_fidMode != 0; }

    // False (and the old one kept) for a text no spatial-reference reader
    // understands.
    bool PutGeomSRS(const std::wstring &srs);
    // The spatial reference the geometry is wanted in; when none was put,
    // that of the coordinate system current when the geometry was put.
    const std::wstring &GetGeomSRS();

    // Takes the scene object's outline in the current coordinate system; the
    // object is not owned. Null changes nothing.
    void PutGeometryObj(CLocation *object);
    CLocation *GetGeometryObj() const { return m_geometryObject; }
    // The outline as put, in the coordinate system current at the put.
    const std::wstring &GetGeometryWKT() const { return m_geometryWkt; }
    int32_t GetCoordinateSystemId() const { return m_coordinateSystemId; }

    // False when a field of the same kind has that name regardless of case.
    bool AddField(const std::wstring &name, FieldBaseType type);
    void RemoveField(const std::wstring &name, FieldBaseType type);
    void RemoveAllField() { m_fields.clear(); }
    std::vector<FldNameTypeStru> GetSelectFields() const { return m_fields; }

    // Back to a new filter's state, keeping the FID mode and coordinate system.
    void Reset();

    // The outline in the geometry SRS as WKT (empty when it cannot be
    // transformed); the stored outline stays as put, so calls agree.
    std::wstring GetGeometryObjWKT();
    // The outline as a new geometry in the geometry SRS (the caller deletes
    // it), or null.
    OGRGeometry *GetGeometryObjOGR();

private:
    std::wstring m_whereClause;
    std::wstring m_geomSrs;
    CLocation *m_geometryObject = nullptr;
    SpatialRelType m_spatialRel = SpatialRelWithin;
    std::map<int32_t, std::wstring> m_relationNames;
    std::vector<FldNameTypeStru> m_fields;
    uint8_t m_ignoreGeometry = 1;
    uint8_t m_released = 0;
    uint8_t m_fidMode = 0;
    std::wstring m_geometryWkt;
    int32_t m_coordinateSystemId = -1;
};
