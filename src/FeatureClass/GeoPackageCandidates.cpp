#include "FeatureClass/GeoPackageCandidates.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <cstring>

#include "FeatureClass/GeoPackageRows.h"

namespace {

// The statement OGR starts for its read, as the connection's trace reports
// it: a read-only statement without parameters whose columns include the
// layer's FID and geometry columns.
struct OgrStatement {
    const char *fidName = nullptr;
    const char *geometryName = nullptr;
    std::string sql;
    int fidColumn = -1;
    int geometryColumn = -1;
    int seen = 0;
};

int NoteStatement(unsigned kind, void *context, void *prepared, void *text) {
    if (kind != SQLITE_TRACE_STMT)
        return 0;
    auto *statement = static_cast<sqlite3_stmt *>(prepared);
    const auto *sql = static_cast<const char *>(text);
    // Statements of triggers report themselves as comments.
    if (!sql || std::strncmp(sql, "--", 2) == 0 || !sqlite3_stmt_readonly(statement) ||
        sqlite3_bind_parameter_count(statement) != 0)
        return 0;
    auto &ogr = *static_cast<OgrStatement *>(context);
    int fidColumn = -1;
    int geometryColumn = -1;
    for (int i = 0; i < sqlite3_column_count(statement); ++i) {
        const char *name = sqlite3_column_name(statement, i);
        if (!name)
            continue;
        if (fidColumn < 0 && EQUAL(name, ogr.fidName))
            fidColumn = i;
        else if (geometryColumn < 0 && EQUAL(name, ogr.geometryName))
            geometryColumn = i;
    }
    if (fidColumn < 0 || geometryColumn < 0)
        return 0;
    ++ogr.seen;
    ogr.sql = sql;
    ogr.fidColumn = fidColumn;
    ogr.geometryColumn = geometryColumn;
    return 0;
}

// Sizes of a GeoPackage blob's envelope by its indicator (flags bits 1-3);
// -1 for the indicators the format leaves unused.
int EnvelopeBytes(unsigned indicator) {
    static constexpr int kBytes[8] = {0, 32, 48, 48, 64, -1, -1, -1};
    return kBytes[indicator & 7];
}

constexpr uint32_t kWkbPoint = 1;

} // namespace

GeoPackageCandidates::GeoPackageCandidates(sqlite3_stmt *statement, int fidColumn,
                                           int geometryColumn, bool filtered)
    : m_statement(statement), m_fidColumn(fidColumn), m_geometryColumn(geometryColumn),
      m_filtered(filtered) {}

GeoPackageCandidates::~GeoPackageCandidates() {
    sqlite3_finalize(m_statement);
}

std::unique_ptr<GeoPackageCandidates> GeoPackageCandidates::Open(GDALDataset *dataSource,
                                                                 OGRLayer *layer) {
    sqlite3 *connection = GeoPackageRows::ConnectionOf(dataSource);
    if (!connection || !layer)
        return nullptr;
    OgrStatement ogr;
    ogr.fidName = layer->GetFIDColumn();
    ogr.geometryName = layer->GetGeometryColumn();
    if (!ogr.fidName || !*ogr.fidName || !ogr.geometryName || !*ogr.geometryName)
        return nullptr;

    // OGR prepares its statement on the first feature asked for after a
    // reset. That first call reads until a feature passes the spatial
    // filter: one feature as a rule, at worst the whole read once more.
    layer->ResetReading();
    sqlite3_trace_v2(connection, SQLITE_TRACE_STMT, NoteStatement, &ogr);
    OGRFeature::DestroyFeature(layer->GetNextFeature());
    sqlite3_trace_v2(connection, 0, nullptr, nullptr);
    layer->ResetReading();
    if (ogr.seen != 1)
        return nullptr;

    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, ogr.sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<GeoPackageCandidates>(new GeoPackageCandidates(
        statement, ogr.fidColumn, ogr.geometryColumn, layer->GetSpatialFilter() != nullptr));
}

GeoPackageCandidates::Step GeoPackageCandidates::Next() {
    for (;;) {
        const int stepped = sqlite3_step(m_statement);
        if (stepped == SQLITE_DONE)
            return Step::kEnd;
        if (stepped != SQLITE_ROW)
            return Step::kUnreadable;
        m_fid = sqlite3_column_int64(m_statement, m_fidColumn);
        m_hasGeometry = false;
        switch (sqlite3_column_type(m_statement, m_geometryColumn)) {
        case SQLITE_NULL:
            break;
        case SQLITE_BLOB: {
            const auto *blob =
                static_cast<const unsigned char *>(sqlite3_column_blob(m_statement, m_geometryColumn));
            if (!ReadGeometry(blob, sqlite3_column_bytes(m_statement, m_geometryColumn)))
                return Step::kUnreadable;
            m_hasGeometry = true;
            break;
        }
        default:
            // A value of another kind is left to OGR's own reading.
            return Step::kUnreadable;
        }
        // OGR's spatial filter lets no feature without a geometry through.
        if (m_filtered && (!m_hasGeometry || m_geometry->IsEmpty()))
            continue;
        return Step::kRow;
    }
}

bool GeoPackageCandidates::ReadGeometry(const unsigned char *blob, int size) {
    // Header: "GP", version 0, flags, SRS id, then the envelope the flags
    // announce. Extended blobs (flags bit 5) are read by other rules.
    if (!blob || size < 8 || blob[0] != 'G' || blob[1] != 'P' || blob[2] != 0 ||
        (blob[3] & 0x20))
        return false;
    const int envelope = EnvelopeBytes(blob[3] >> 1);
    if (envelope < 0 || size < 8 + envelope + 5)
        return false;
    const unsigned char *wkb = blob + 8 + envelope;
    const size_t wkbBytes = static_cast<size_t>(size - 8 - envelope);

    // A plain point, the commonest kind, is read into the last row's point
    // instead of a new one; everything else as OGR reads it, kind and all.
    uint32_t kind = 0;
    std::memcpy(&kind, wkb + 1, sizeof kind);
    if (wkb[0] == 0)
        kind = __builtin_bswap32(kind);
    if (kind == kWkbPoint && m_geometry &&
        wkbFlatten(m_geometry->getGeometryType()) == wkbPoint && !m_geometry->Is3D() &&
        !m_geometry->IsMeasured()) {
        m_geometry->empty();
        size_t consumed = 0;
        return m_geometry->importFromWkb(wkb, wkbBytes, wkbVariantOldOgc, consumed) ==
               OGRERR_NONE;
    }
    OGRGeometry *geometry = nullptr;
    if (OGRGeometryFactory::createFromWkb(wkb, nullptr, &geometry, wkbBytes) != OGRERR_NONE) {
        delete geometry;
        return false;
    }
    m_geometry.reset(geometry);
    return true;
}
