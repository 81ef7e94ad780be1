#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>

class GDALDataset;
class OGRGeometry;
class OGRLayer;

// The FIDs and geometries OGR's GeoPackage reader would hand out for a layer
// as its filters stand, read without OGR's feature objects: for a count that
// tests every candidate's geometry and needs nothing else of it.
//
// OGR picks its statement by rules of its own (a join with the spatial
// index, a FID list from it, or the whole table, depending on the filter's
// extent and any where clause), and the rows come in that statement's order.
// Rather than repeat those rules, Open lets OGR start its own read and takes
// the statement it runs, as SQLite reports it to a trace; the same text on the
// same connection gives the same rows in the same order.
//
// What OGR does to a row beyond the statement is done here as well: the
// geometry blob is read as OGR reads it (header, then WKB), and a feature OGR
// would test against its spatial filter is handed out only with a geometry
// that is not empty (the caller's own test must imply the filter's; see
// CSpatialCursor::CountRelationMatches). Rows whose blob this reader does not
// read exactly as OGR would (extended or foreign blobs) end the read as
// unreadable, and the caller counts through OGR instead.
class GeoPackageCandidates {
public:
    // The read OGR would make of `layer` (of `dataSource`, a GeoPackage) as
    // its filters and ignored fields stand now; null when the source is no
    // GeoPackage or OGR's statement cannot be learned or run here. Leaves the
    // layer's own reading reset.
    static std::unique_ptr<GeoPackageCandidates> Open(GDALDataset *dataSource, OGRLayer *layer);

    ~GeoPackageCandidates();
    GeoPackageCandidates(const GeoPackageCandidates &) = delete;
    GeoPackageCandidates &operator=(const GeoPackageCandidates &) = delete;

    enum class Step { kRow, kEnd, kUnreadable };
    // Moves to the next row OGR would hand out: kEnd after the last,
    // kUnreadable on a blob read otherwise than OGR's or a failed step.
    Step Next();
    int64_t Fid() const { return m_fid; }
    // The row's geometry (null for none); valid until the next step.
    const OGRGeometry *Geometry() const { return m_hasGeometry ? m_geometry.get() : nullptr; }

    // Whether OGR tests the rows against a spatial filter of the layer.
    bool Filtered() const { return m_filtered; }

private:
    GeoPackageCandidates(sqlite3_stmt *statement, int fidColumn, int geometryColumn,
                         bool filtered);
    // Reads a GeoPackage geometry blob into m_geometry (reusing it when the
    // kind is the same); false when it is no blob OGR would read this way.
    bool ReadGeometry(const unsigned char *blob, int size);

    sqlite3_stmt *m_statement = nullptr;
    int m_fidColumn = 0;
    int m_geometryColumn = 0;
    bool m_filtered = false;
    int64_t m_fid = 0;
    std::unique_ptr<OGRGeometry> m_geometry;
    // m_geometry holds the row's geometry (false for a NULL blob).
    bool m_hasGeometry = false;
};
