/*
 * Reads rows of a GeoPackage table by running one SQLite statement on the connection OGR already
 * holds. Open and OpenByFid differ only in the FROM clause they give Prepare, which checks that
 * the fields, the layer and the table suit this way of reading, builds the column list and
 * prepares the statement. A caller then alternates Next and Read; rows opened by FID need a Fetch
 * before the first Next and again for each further list. A null result from opening means the
 * caller has to read through OGR.
 */
#include "FeatureClass/GeoPackageRows.h"

#include <gdal_priv.h>
#include <ogrsf_frmts.h>

#include <charconv>
#include <climits>
#include <cstring>
#include <string_view>

#include "FeatureClass/CLFeature.h"

using platform::VARIANT;

namespace {

// A name as an SQL identifier in double quotes.
std::string Quoted(const char *name) {
    // Doubling an inner quote keeps it part of the name: a"b becomes "a""b".
    std::string quoted = "\"";
    for (const char *c = name; *c; ++c) {
        quoted += *c;
        if (*c == '"')
            quoted += '"';
    }
    return quoted + "\"";
}

// Whether the cursor's reading of OGR's feature gives the field's value
// as SQLite gives the column (OGR's GeoPackage reader takes integers, reals
// and texts as sqlite3_column_int/int64/double/text give them; dates, blobs
// and lists it converts on its own).
bool ReadsAsSQLiteGivesIt(const GeoPackageRows::Field &field) {
    // A field the layer lacks gets no column and no value, so no conversion can differ.
    if (field.ogrIndex < 0)
        return true;
    switch (field.type) {
    case FieldTypeFID:
        return true;
    case FieldTypeInteger:
        // A real column read as an integer field is refused here, which makes Prepare return null
        // for the whole cursor, not just for this field.
        return field.ogrType == OFTInteger || field.ogrType == OFTInteger64;
    case FieldTypeSingle:
    case FieldTypeDouble:
        return field.ogrType == OFTReal || field.ogrType == OFTInteger ||
               field.ogrType == OFTInteger64;
    case FieldTypeGeometry:
    case FieldTypeString:
    case FieldTypeDateTime:
    case FieldTypeDate:
    case FieldTypeTime:
        return field.ogrType == OFTString;
    default:
        // The cursor gives no value for the other kinds.
        return true;
    }
}

// Looks only for entries of type 'table', so a view of that name gives false. The name is bound as
// a parameter and needs no quoting; case is ignored, as SQLite does for table names.
bool IsTable(sqlite3 *connection, const char *name) {
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection,
                           "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 "
                           "COLLATE NOCASE",
                           -1, &statement, nullptr) != SQLITE_OK) {
        sqlite3_finalize(statement);
        return false;
    }
    sqlite3_bind_text(statement, 1, name, -1, SQLITE_TRANSIENT);
    const bool table = sqlite3_step(statement) == SQLITE_ROW;
    sqlite3_finalize(statement);
    return table;
}

// Holds a 64-bit value at the nearest 32-bit limit instead of letting it wrap: 3000000000 becomes
// 2147483647.
int32_t Clamped(sqlite3_int64 value) {
    return value > INT_MAX ? INT_MAX : value < INT_MIN ? INT_MIN : static_cast<int32_t>(value);
}

} // namespace

// Takes over the statement, which the destructor finalizes. Both vectors run in parallel:
// columns[i] belongs to fields[i].
GeoPackageRows::GeoPackageRows(sqlite3_stmt *statement, std::vector<Field> fields,
                               std::vector<int> columns)
    : m_statement(statement), m_fields(std::move(fields)), m_columns(std::move(columns)) {}

GeoPackageRows::~GeoPackageRows() {
    sqlite3_finalize(m_statement);
}

sqlite3 *GeoPackageRows::ConnectionOf(GDALDataset *dataSource) {
    GDALDriver *driver = dataSource ? dataSource->GetDriver() : nullptr;
    if (!driver || !EQUAL(driver->GetDescription(), "GPKG"))
        return nullptr;
    // The handle still belongs to the dataset: callers may use it while the dataset is open but
    // must not close it.
    return static_cast<sqlite3 *>(dataSource->GetInternalHandle("SQLITE_HANDLE"));
}

void GeoPackageRows::MapFileForReading(GDALDataset *dataSource) {
    sqlite3 *connection = ConnectionOf(dataSource);
    if (!connection)
        return;
    const std::string pragma = "PRAGMA mmap_size = " + std::to_string(kMappedBytes);
    sqlite3_exec(connection, pragma.c_str(), nullptr, nullptr, nullptr);
}

std::unique_ptr<GeoPackageRows> GeoPackageRows::Open(GDALDataset *dataSource, OGRLayer *layer,
                                                     const std::vector<Field> &fields,
                                                     const std::string &where) {
    return Prepare(dataSource, layer, fields,
                   " FROM " + Quoted(layer->GetName()) +
                       (where.empty() ? "" : " WHERE (" + where + ")"));
}

std::unique_ptr<GeoPackageRows> GeoPackageRows::OpenByFid(GDALDataset *dataSource,
                                                          OGRLayer *layer,
                                                          const std::vector<Field> &fields) {
    const char *fidColumn = layer ? layer->GetFIDColumn() : nullptr;
    if (!fidColumn || !*fidColumn)
        return nullptr;
    // The list comes as a JSON array, which SQLite walks in order, looking
    // each FID up in the table: one statement for a whole list, so the rows
    // are read in one read transaction as a table scan's are.
    const std::string table = Quoted(layer->GetName());
    // CROSS JOIN keeps SQLite's planner from swapping the two sides, so the list stays the outer
    // loop and sets the row order: [7,3] gives row 7, then row 3, and a FID listed twice gives its
    // row twice.
    return Prepare(dataSource, layer, fields,
                   " FROM json_each(?1) AS listed CROSS JOIN " + table + " ON " + table + "." +
                       Quoted(fidColumn) + " = listed.value");
}

std::unique_ptr<GeoPackageRows> GeoPackageRows::Prepare(GDALDataset *dataSource, OGRLayer *layer,
                                                        const std::vector<Field> &fields,
                                                        const std::string &from) {
    sqlite3 *connection = ConnectionOf(dataSource);
    if (!connection || !layer)
        return nullptr;
    const char *fidColumn = layer->GetFIDColumn();
    if (!fidColumn || !*fidColumn)
        return nullptr;
    for (const Field &field : fields)
        if (!ReadsAsSQLiteGivesIt(field))
            return nullptr;

    // Column 0 is the FID; each field the layer has gets a column of its own.
    OGRFeatureDefn *definition = layer->GetLayerDefn();
    // Columns carry the table's name because json_each has columns of its own, such as id and
    // value, that would make a bare name ambiguous in the FID join.
    const std::string table = Quoted(layer->GetName());
    std::string sql = "SELECT " + table + "." + Quoted(fidColumn);
    std::vector<int> columns;
    int next = 1;
    // SELECT list and column numbers grow together, so their order must stay the same. For a FID
    // field, a text field the layer has and a field it lacks, columns becomes -1, 1, -1; Read
    // takes the FID from column 0.
    for (const Field &field : fields) {
        if (field.ogrIndex < 0 || field.type == FieldTypeFID ||
            field.ogrIndex >= definition->GetFieldCount()) {
            columns.push_back(-1);
            continue;
        }
        sql += ", " + table + "." + Quoted(definition->GetFieldDefn(field.ogrIndex)->GetNameRef());
        columns.push_back(next++);
    }
    sql += from;

    if (!IsTable(connection, layer->GetName()))
        return nullptr;
    sqlite3_stmt *statement = nullptr;
    if (sqlite3_prepare_v2(connection, sql.c_str(), -1, &statement, nullptr) != SQLITE_OK) {
        // Finalizing a null statement does nothing, so this holds whether or not SQLite made one.
        sqlite3_finalize(statement);
        return nullptr;
    }
    return std::unique_ptr<GeoPackageRows>(
        new GeoPackageRows(statement, fields, std::move(columns)));
}

// Stop at the first false: stepping a finished statement again can make SQLite start the rows
// over.
bool GeoPackageRows::Next() {
    return sqlite3_step(m_statement) == SQLITE_ROW;
}

bool GeoPackageRows::Fetch(const int32_t *fids, size_t count) {
    // SQLite refuses to bind to a statement that has been stepped and not reset, so the reset
    // comes first.
    sqlite3_reset(m_statement);
    std::string list = "[";
    // The longest 32-bit number, -2147483648, takes 11 characters, so to_chars always has room.
    char number[16];
    for (size_t i = 0; i < count; ++i) {
        if (i)
            list += ',';
        list.append(number, std::to_chars(number, number + sizeof number, fids[i]).ptr);
    }
    list += ']';
    // SQLITE_TRANSIENT makes SQLite copy the text, as list ends with this call while the rows are
    // still to be read. A count of 0 binds [], which gives no rows.
    return sqlite3_bind_text(m_statement, 1, list.data(), static_cast<int>(list.size()),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// Needs a row that Next has just moved to. Values without a column and NULLs are left untouched,
// which is why they must come in as VT_EMPTY.
void GeoPackageRows::Read(CLFeature &feature, VARIANT *values) const {
    for (size_t i = 0; i < m_fields.size(); ++i) {
        VARIANT &value = values[i];
        const Field &field = m_fields[i];
        if (field.type == FieldTypeFID) {
            value.vt = platform::VT_I4;
            value.lVal = static_cast<int32_t>(Fid());
            continue;
        }
        const int column = m_columns[i];
        if (column < 0)
            continue;
        // The column's value as sqlite3_column_* would convert it, taken once
        // instead of through a locked call per question: this cursor is the
        // connection's only user.
        sqlite3_value *stored = sqlite3_column_value(m_statement, column);
        // Asked before any conversion, since a NULL would otherwise come out as 0 or empty text
        // and no longer read as no value.
        if (sqlite3_value_type(stored) == SQLITE_NULL)
            continue;
        switch (field.type) {
        case FieldTypeGeometry:
        case FieldTypeString:
        case FieldTypeDateTime:
        case FieldTypeDate:
        case FieldTypeTime: {
            // OGR copies the text as a C string: it ends at a zero byte.
            const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(stored));
            feature.SetTextValue(i, text ? std::string_view(text) : "", value);
            break;
        }
        case FieldTypeInteger:
            value.vt = platform::VT_I4;
            // The two widths treat large numbers differently: 3000000000 becomes 2147483647 in a
            // 64-bit field, while sqlite3_value_int keeps the low 32 bits and gives -1294967296.
            value.lVal = field.ogrType == OFTInteger ? sqlite3_value_int(stored)
                                                     : Clamped(sqlite3_value_int64(stored));
            break;
        case FieldTypeSingle:
        case FieldTypeDouble:
            value.vt = platform::VT_R8;
            // Integer fields pass through an integer first, so a stored 2.5 gives 2.0 there but
            // 2.5 in a real field.
            value.dblVal = field.ogrType == OFTReal ? sqlite3_value_double(stored)
                           : field.ogrType == OFTInteger
                               ? static_cast<double>(sqlite3_value_int(stored))
                               : static_cast<double>(sqlite3_value_int64(stored));
            break;
        default:
            break;
        }
    }
}
