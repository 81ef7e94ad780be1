#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "FeatureClass/CLField.h"
#include "platform/oleaut/OleAuto.h"

class CLFeature;
class GDALDataset;
class OGRLayer;

// The rows of a GeoPackage table read straight through SQLite, for a cursor
// that reads without geometry the whole table, the rows a where clause
// selects, or the rows of FIDs it has counted. OGR makes, fills and frees a
// feature object for every row, which costs more than reading the row; here
// each column goes from SQLite into the cursor's value once. The statement
// runs on the connection of the cursor's own layer copy (whose page cache
// stays warm from one reader to the next), so it must end before the layer
// copy is given back.
//
// The values are the ones OGR's GeoPackage reader gives for the same columns:
// the same SQLite conversion for each OGR type, NULL as no value, the same
// FIDs in the same order. Only fields whose value OGR takes as SQLite gives it
// are read this way; a cursor with any other field reads through OGR.
class GeoPackageRows {
public:
    // One field of a cursor: its kind, and the index and OGR type of the
    // layer's field it reads (-1 both when the layer has no such field).
    struct Field {
        FieldBaseType type;
        int ogrIndex;
        int ogrType;
    };

    // The rows of the layer's table with these fields, read through the
    // connection of `dataSource` (the layer's own), or null when this way
    // cannot give exactly what OGR would: the source is not a GeoPackage, the
    // layer is not a table with an FID column, a field's value is one OGR
    // converts (dates, binary, lists), or SQLite refuses the statement.
    // A where clause (already accepted as an attribute filter of the layer)
    // selects the rows as OGR's GeoPackage reader does with it: as the
    // statement's WHERE, in parentheses.
    static std::unique_ptr<GeoPackageRows> Open(GDALDataset *dataSource, OGRLayer *layer,
                                                 const std::vector<Field> &fields,
                                                 const std::string &where = std::string());
    // Lets the connection of `dataSource` (a cursor's own layer copy) read a
    // GeoPackage's file through a memory map of up to kMappedBytes instead of
    // a system call for every page: reading a large table, straight or
    // through OGR, costs about a third less. SQLite maps the file for reading
    // only and keeps the map in step with its own writers. Nothing for any
    // other source.
    static constexpr int64_t kMappedBytes = int64_t(1) << 30;
    static void MapFileForReading(GDALDataset *dataSource);

    // The SQLite connection of a GeoPackage data source (a layer copy's own),
    // or null for any other source.
    static sqlite3 *ConnectionOf(GDALDataset *dataSource);

    // The rows of the layer's table with these fields fetched by FID, a list
    // of FIDs at a time (Fetch), in the list's order; null as for Open.
    static std::unique_ptr<GeoPackageRows> OpenByFid(GDALDataset *dataSource, OGRLayer *layer,
                                                      const std::vector<Field> &fields);

    ~GeoPackageRows();
    GeoPackageRows(const GeoPackageRows &) = delete;
    GeoPackageRows &operator=(const GeoPackageRows &) = delete;

    // Moves to the next row: false at the end and on a failure to read.
    bool Next();
    // Starts over with the rows of these FIDs (rows opened by FID), which
    // Next then gives in the list's order; a FID the table lacks gives no
    // row. False when SQLite refuses the list.
    bool Fetch(const int32_t *fids, size_t count);
    // The FID of the row Next moved to.
    int64_t Fid() const { return sqlite3_column_int64(m_statement, 0); }
    // The row's values, one per field, as the cursor's reading of OGR's
    // feature gives them; a text rewrites the feature's spare text of its
    // field. `values` holds one VT_EMPTY value per field.
    void Read(CLFeature &feature, platform::VARIANT *values) const;

private:
    GeoPackageRows(sqlite3_stmt *statement, std::vector<Field> fields, std::vector<int> columns);
    // The statement selecting the FID and the fields' columns of the layer's
    // table with this FROM clause (and what follows it).
    static std::unique_ptr<GeoPackageRows> Prepare(GDALDataset *dataSource, OGRLayer *layer,
                                                   const std::vector<Field> &fields,
                                                   const std::string &from);

    sqlite3_stmt *m_statement = nullptr;
    std::vector<Field> m_fields;
    // Per field: its column of the statement, -1 for none (column 0 is the
    // FID).
    std::vector<int> m_columns;
};
