/*
 * Keeps an engine's data in one SQLite file and serves both the reading and the writing interface
 * from it. Open runs CheckLayout once, which lays out, upgrades or refuses the file. After that a
 * store call borrows a connection through Lease, runs cached statements on it and gives it back.
 * Reads go through ReadRowOrMissing and puts through Write, which turns to the batch connection
 * while a batch is open. Registered records stay in maps under m_recordsMutex; the pool, the batch
 * and the last error have locks of their own.
 */
#include "platform/dataengine/SQLiteKelvoran.h"

#include "platform/dataengine/FeatureServiceExchange.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "platform/dataengine/PasswordHash.h"
#include "platform/dataengine/SQLiteConnection.h"
#include "platform/file/File.h"
#include "platform/text/Utf16.h"

using kelvoran::BlobTable;
using kelvoran::Operation;

namespace {

// The tbl column of blobs holds the number of a BlobTable value (Texture 0, Model 1, Animation 2,
// SpatialIndex 3), so reordering that enum would make existing stores answer with the wrong kind
// of blob. IF NOT EXISTS lets two processes that create the same store at once both run this text:
// the second finds the tables there.
constexpr const char *kSchema = R"sql(
CREATE TABLE IF NOT EXISTS files (name TEXT PRIMARY KEY, data BLOB NOT NULL);
CREATE TABLE IF NOT EXISTS blobs (
    tbl INTEGER NOT NULL, id INTEGER NOT NULL, data BLOB NOT NULL,
    PRIMARY KEY (tbl, id)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS terrain_layers (
    id INTEGER PRIMARY KEY, path TEXT NOT NULL UNIQUE,
    salt BLOB, hash BLOB, iterations INTEGER NOT NULL DEFAULT 0, region BLOB,
    west REAL, north REAL, east REAL, south REAL);
CREATE TABLE IF NOT EXISTS terrain_tiles (
    layer INTEGER NOT NULL, root INTEGER NOT NULL, level INTEGER NOT NULL,
    x INTEGER NOT NULL, y INTEGER NOT NULL, data BLOB NOT NULL,
    PRIMARY KEY (layer, root, level, x, y)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS imagery_layers (
    id INTEGER PRIMARY KEY AUTOINCREMENT, cache_key TEXT NOT NULL UNIQUE);
CREATE TABLE IF NOT EXISTS imagery_tiles (
    layer INTEGER NOT NULL, root INTEGER NOT NULL, level INTEGER NOT NULL,
    x INTEGER NOT NULL, y INTEGER NOT NULL, data BLOB NOT NULL,
    PRIMARY KEY (layer, root, level, x, y)) WITHOUT ROWID;
CREATE TABLE IF NOT EXISTS scene_layers (
    id INTEGER PRIMARY KEY, info TEXT NOT NULL UNIQUE,
    salt BLOB, hash BLOB, iterations INTEGER NOT NULL DEFAULT 0,
    guid TEXT NOT NULL, center_x REAL NOT NULL, center_y REAL NOT NULL, wkt TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS feature_layers (
    id INTEGER PRIMARY KEY, info TEXT NOT NULL UNIQUE,
    salt BLOB, hash BLOB, iterations INTEGER NOT NULL DEFAULT 0,
    engine_name TEXT, layer_title TEXT, west REAL, north REAL, east REAL, south REAL,
    engine_data BLOB, style_xml TEXT, fields_xml TEXT, engine_text TEXT,
    server_host TEXT, server_port INTEGER, layer_name TEXT, wkt TEXT, geographic INTEGER);
CREATE TABLE IF NOT EXISTS feature_blocks (
    layer INTEGER NOT NULL, block INTEGER NOT NULL, data BLOB NOT NULL,
    PRIMARY KEY (layer, block)) WITHOUT ROWID;
)sql";

// Statements, prepared once per connection (keyed by these pointers).
constexpr const char *kGetFile = "SELECT data FROM files WHERE name = ?1";
// The key is table and id together: texture 7 and model 7 are two rows.
constexpr const char *kGetBlob = "SELECT data FROM blobs WHERE tbl = ?1 AND id = ?2";
constexpr const char *kGetFeatureData =
    "SELECT data FROM feature_blocks WHERE layer = ?1 AND block = ?2";
constexpr const char *kGetTerrain = "SELECT data FROM terrain_tiles WHERE layer = ?1 AND "
                                    "root = ?2 AND level = ?3 AND x = ?4 AND y = ?5";
constexpr const char *kGetImagery = "SELECT data FROM imagery_tiles WHERE layer = ?1 AND "
                                    "root = ?2 AND level = ?3 AND x = ?4 AND y = ?5";
constexpr const char *kPutImagery =
    "INSERT OR REPLACE INTO imagery_tiles (layer, root, level, x, y, data) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
constexpr const char *kFindImageryLayer = "SELECT id FROM imagery_layers WHERE cache_key = ?1";
// A key that is already there keeps its row and its id. OR REPLACE would give it a new id, and the
// tiles cached under the old one would no longer be found.
constexpr const char *kAddImageryLayer =
    "INSERT OR IGNORE INTO imagery_layers (cache_key) VALUES (?1)";
// FindLayer takes the password record from columns 1 to 3, so each look-up passed to it lists
// salt, hash and iterations right after the id. The columns from 4 on are read by number in the
// register methods.
constexpr const char *kFindTerrainLayer = "SELECT id, salt, hash, iterations, region, west, "
                                          "north, east, south FROM terrain_layers WHERE path = ?1";
// A store of the first layout opened read-only: no extent columns.
constexpr const char *kFindTerrainLayerWithoutExtent =
    "SELECT id, salt, hash, iterations, region FROM terrain_layers WHERE path = ?1";
constexpr const char *kTerrainLayerColumns = "PRAGMA table_info(terrain_layers)";
// Both the count of existing columns and the ALTER TABLE statements use these names, so they have
// to agree with terrain_layers in kSchema.
constexpr const char *kTerrainExtentColumns[] = {"west", "north", "east", "south"};
constexpr const char *kFindSceneLayer = "SELECT id, salt, hash, iterations, guid, center_x, "
                                        "center_y, wkt FROM scene_layers WHERE info = ?1";
constexpr const char *kFindFeatureLayer =
    "SELECT id, salt, hash, iterations, engine_name, layer_title, west, north, east, south, "
    "engine_data, style_xml, fields_xml, engine_text, server_host, server_port, layer_name, "
    "wkt, geographic FROM feature_layers WHERE info = ?1";
constexpr const char *kPutFile = "INSERT OR REPLACE INTO files (name, data) VALUES (?1, ?2)";
constexpr const char *kPutBlob = "INSERT OR REPLACE INTO blobs (tbl, id, data) VALUES (?1, ?2, ?3)";
constexpr const char *kPutFeatureData =
    "INSERT OR REPLACE INTO feature_blocks (layer, block, data) VALUES (?1, ?2, ?3)";
constexpr const char *kPutTerrain =
    "INSERT OR REPLACE INTO terrain_tiles (layer, root, level, x, y, data) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6)";
// An upsert rather than OR REPLACE, because terrain_tiles refers to the layer by id. Writing a
// known path again updates its row in place: layer 3 stays 3, its tiles stay attached, and
// RETURNING answers 3.
constexpr const char *kPutTerrainLayer =
    "INSERT INTO terrain_layers (path, salt, hash, iterations, region, west, north, east, south) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9) ON CONFLICT (path) DO UPDATE SET "
    "salt = excluded.salt, hash = excluded.hash, iterations = excluded.iterations, "
    "region = excluded.region, west = excluded.west, north = excluded.north, "
    "east = excluded.east, south = excluded.south RETURNING id";
constexpr const char *kPutSceneLayer =
    "INSERT INTO scene_layers (info, salt, hash, iterations, guid, center_x, center_y, wkt) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8) ON CONFLICT (info) DO UPDATE SET "
    "salt = excluded.salt, hash = excluded.hash, iterations = excluded.iterations, "
    "guid = excluded.guid, center_x = excluded.center_x, center_y = excluded.center_y, "
    "wkt = excluded.wkt RETURNING id";
// From 2 on, parameter n is what kFindFeatureLayer reads as column n - 1: layer_title is ?6 here
// and column 5 there. A new field has to go into both statements, the schema, AddFeatureLayer and
// registerFeatureLayer together.
constexpr const char *kPutFeatureLayer =
    "INSERT INTO feature_layers (info, salt, hash, iterations, engine_name, layer_title, west, "
    "north, east, south, engine_data, style_xml, fields_xml, engine_text, server_host, "
    "server_port, layer_name, wkt, geographic) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, "
    "?10, ?11, ?12, ?13, ?14, ?15, ?16, ?17, ?18, ?19) ON CONFLICT (info) DO UPDATE SET "
    "salt = excluded.salt, hash = excluded.hash, iterations = excluded.iterations, "
    "engine_name = excluded.engine_name, layer_title = excluded.layer_title, "
    "west = excluded.west, north = excluded.north, east = excluded.east, "
    "south = excluded.south, engine_data = excluded.engine_data, "
    "style_xml = excluded.style_xml, fields_xml = excluded.fields_xml, "
    "engine_text = excluded.engine_text, server_host = excluded.server_host, "
    "server_port = excluded.server_port, layer_name = excluded.layer_name, "
    "wkt = excluded.wkt, geographic = excluded.geographic RETURNING id";

std::string Utf8(const std::wstring &text) {
    return platform::WideToUtf8(text);
}

std::wstring Wide(const std::string &text) {
    return platform::Utf8ToWide(text);
}

// SQLITE_TRANSIENT makes SQLite copy the text. Callers pass temporaries such as Utf8(key), which
// are gone before the statement is stepped.
void BindText(sqlite3_stmt *statement, int index, const std::string &text) {
    sqlite3_bind_text(statement, index, text.data(), int(text.size()), SQLITE_TRANSIENT);
}

// SQLite takes the length as an int, so more than 2147483647 bytes is refused rather than cut to a
// wrong size. The bytes are copied, so `data` need not outlive the call.
bool BindBlob(sqlite3_stmt *statement, int index, const uint8_t *data, size_t length) {
    if (length > size_t(std::numeric_limits<int>::max()))
        return false;
    // A zero-length blob, not NULL: the columns are NOT NULL.
    static const uint8_t kNothing = 0;
    return sqlite3_bind_blob(statement, index, length ? data : &kNothing, int(length),
                             SQLITE_TRANSIENT) == SQLITE_OK;
}

// Fills three parameters in a row from `first`: salt, hash, iterations. The empty record Make
// gives for an empty password becomes NULL, NULL, 0, which ColumnHash reads back as an empty
// record.
void BindHash(sqlite3_stmt *statement, int first, const PasswordHash &hash) {
    if (hash.IsEmpty()) {
        sqlite3_bind_null(statement, first);
        sqlite3_bind_null(statement, first + 1);
    } else {
        BindBlob(statement, first, hash.salt.data(), hash.salt.size());
        BindBlob(statement, first + 1, hash.hash.data(), hash.hash.size());
    }
    sqlite3_bind_int(statement, first + 2, hash.iterations);
}

PasswordHash ColumnHash(sqlite3_stmt *statement, int first) {
    PasswordHash hash;
    ColumnBlob(statement, first, hash.salt);
    ColumnBlob(statement, first + 1, hash.hash);
    // A count beyond int is damaged too: kept out of range, not truncated.
    const sqlite3_int64 iterations = sqlite3_column_int64(statement, first + 2);
    // Cut to an int, a stored 4294967297 would become 1 and look like a valid count. As -1 it
    // fails IsWellFormed.
    hash.iterations = iterations >= 0 && iterations <= std::numeric_limits<int>::max()
                          ? int(iterations)
                          : -1;
    return hash;
}

// A read of one row: true with the row, false without one (no row, or an
// error such as a damaged page).
bool StepRow(SQLiteConnection &connection, sqlite3_stmt *statement) {
    return connection.Step(statement) == SQLITE_ROW;
}

// West to east and south to north within the world; NaN fails every test.
bool ValidTerrainExtent(const TerrainExtent &extent) {
    // A box across the 180th meridian, say west 170 and east -170, is refused because west must be
    // the smaller number.
    return extent.west >= -180.0 && extent.west < extent.east && extent.east <= 180.0 &&
           extent.south >= -90.0 && extent.south < extent.north && extent.north <= 90.0;
}

// Four extent columns from `first` on; a layer written without one (NULLs)
// or a damaged row keeps the record without an extent.
void ReadTerrainExtent(sqlite3_stmt *statement, int first, TERRAININFO &record) {
    // One NULL is enough to give up: sqlite3_column_double answers 0.0 for NULL, so a missing east
    // would otherwise pass for 0 degrees.
    for (int column = first; column < first + 4; ++column)
        if (sqlite3_column_type(statement, column) == SQLITE_NULL)
            return;
    const TerrainExtent extent{
        sqlite3_column_double(statement, first), sqlite3_column_double(statement, first + 1),
        sqlite3_column_double(statement, first + 2), sqlite3_column_double(statement, first + 3)};
    if (!ValidTerrainExtent(extent))
        return;
    record.extent = extent;
    record.hasExtent = true;
}

// Cuts the text to leave room for a terminator and zeroes the rest of the array. For the
// 37-element guid, a text of 40 characters gives 36 of them and one zero. The capacity must be at
// least 1, or capacity - 1 wraps around.
void CopyWide(const std::wstring &text, wchar_t *target, size_t capacity) {
    const size_t count = std::min(text.size(), capacity - 1);
    std::copy_n(text.begin(), count, target);
    std::fill(target + count, target + capacity, L'\0');
}

// "service@server:port": the service name, the host and the port (0 when
// the string carries none).
void SplitConnection(const std::wstring &text, std::wstring &service, std::wstring &host,
                     int32_t &port) {
    // "roads@gis:8080" gives service "roads", host "gis" and port 8080. Without an @ the whole
    // text is the service, and the host stays empty.
    const size_t at = text.find(L'@');
    service = text.substr(0, at);
    host.clear();
    port = 0;
    if (at == std::wstring::npos)
        return;
    std::wstring rest = text.substr(at + 1);
    const size_t colon = rest.rfind(L':');
    if (colon != std::wstring::npos) {
        try {
            size_t used = 0;
            const long value = std::stol(rest.substr(colon + 1), &used);
            // The number has to reach the end of the text and be a valid port. In "gis:8080x" stol
            // uses 4 of 5 characters, so the port stays 0 and the host is all of "gis:8080x". An
            // empty or huge number makes stol throw, which ends the same way.
            if (used == rest.size() - colon - 1 && value > 0 && value < 65536) {
                port = int32_t(value);
                rest.resize(colon);
            }
        } catch (const std::exception &) {
        }
    }
    host = rest;
}

} // namespace

// A pooled connection for the length of one operation.
class SQLiteKelvoran::Lease {
public:
    // Borrowing fails when no connection can be opened, so test the lease before using * or ->.
    // The destructor gives the connection back on every way out of the operation, exceptions
    // included.
    explicit Lease(SQLiteKelvoran &store) : m_store(store), m_connection(store.Borrow()) {}
    ~Lease() {
        if (m_connection)
            m_store.GiveBack(std::move(m_connection));
    }
    Lease(const Lease &) = delete;
    Lease &operator=(const Lease &) = delete;

    explicit operator bool() const { return m_connection != nullptr; }
    SQLiteConnection &operator*() const { return *m_connection; }
    SQLiteConnection *operator->() const { return m_connection.get(); }

private:
    SQLiteKelvoran &m_store;
    std::unique_ptr<SQLiteConnection> m_connection;
};

std::unique_ptr<Kelvoran> OpenKelvoran(const std::wstring &location,
                                       const KelvoranOpenOptions &options, long &result) {
    return SQLiteKelvoran::Open(location, options, result);
}

std::unique_ptr<KelvoranWriter>
OpenKelvoranWriter(const std::wstring &location, const KelvoranOpenOptions &options, long &result) {
    KelvoranOpenOptions writable = options;
    // BeginBatch, Write and AddLayer refuse a read-only store, so a writer is opened writable
    // whatever the caller's options say.
    writable.readOnly = false;
    return SQLiteKelvoran::Open(location, writable, result);
}

SQLiteKelvoran::SQLiteKelvoran(std::string path, const KelvoranOpenOptions &options)
    : m_path(std::move(path)), m_options(options) {}

// A batch still open is undone: puts that no CommitBatch confirmed do not reach the store.
SQLiteKelvoran::~SQLiteKelvoran() {
    if (m_batch)
        RollbackBatch();
}

// The caller gets a store only after CheckLayout has accepted the file; otherwise it gets null
// with the reason in `result`. With both readOnly and createNew set, nothing is created.
std::unique_ptr<SQLiteKelvoran>
SQLiteKelvoran::Open(const std::wstring &path, const KelvoranOpenOptions &options, long &result) {
    if (path.empty()) {
        result = kelvoran::kEmptyPath;
        return nullptr;
    }
    std::unique_ptr<SQLiteKelvoran> store(
        new SQLiteKelvoran(platform::ToNativePath(path), options));
    // A new store claims its name first: an existing file, or a link to one
    // (another program's database), is never laid out as a store.
    if (options.createNew && !options.readOnly) {
        // O_EXCL makes the test and the creation one step, so no other process can slip a file in
        // between. The file stays empty, which SQLite opens as a new database with user_version 0,
        // and CheckLayout then lays it out.
        const int fd = ::open(store->m_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW |
                                                         O_CLOEXEC, 0644);
        if (fd < 0) {
            store->SetLastError(store->m_path + ": " + std::strerror(errno));
            result = kelvoran::kCannotWrite;
            return nullptr;
        }
        ::close(fd);
    }
    if (store->CheckLayout(result))
        return store;
    // Removes the file claimed above, which O_EXCL proved to be new. Left behind, it would make
    // the next createNew at this path fail.
    if (options.createNew && !options.readOnly)
        ::unlink(store->m_path.c_str());
    return nullptr;
}

// Decides by the file's user_version: no answer means unreadable, 0 means not laid out yet, and a
// number above kLayoutVersion means a newer store. `result` is set on each way out.
bool SQLiteKelvoran::CheckLayout(long &result) {
    SQLiteKelvoran *const store = this;
    const KelvoranOpenOptions &options = m_options;
    // The first connection checks (and on creation lays out) the store.
    std::unique_ptr<SQLiteConnection> first = store->OpenConnection(result);
    if (!first)
        return false;
    std::string error;
    sqlite3_stmt *version = first->Prepare("PRAGMA user_version");
    // Stays -1 when the statement cannot be prepared or gives no row. A readable file that was
    // never laid out answers 0, so the two cases remain apart.
    int layout = -1;
    if (version) {
        StatementScope scope(version);
        if (StepRow(*first, version))
            layout = sqlite3_column_int(version, 0);
    }
    if (layout < 0) {
        // Not a database (or a damaged header).
        result = kelvoran::kNothingToRead;
        return false;
    }
    if (layout > kLayoutVersion) {
        result = kelvoran::kUnsupportedVersion;
        return false;
    }
    if (layout == 0) {
        // Version 0 is laid out only for a caller that asked for creation. Others are told there
        // is nothing to read, and the file is left as it is.
        if (options.readOnly || !(options.create || options.createNew)) {
            result = kelvoran::kNothingToRead;
            return false;
        }
        // Tables and version number go in with one transaction. A crash halfway leaves version 0,
        // so the next creating open starts over instead of finding a numbered store that lacks
        // tables.
        const std::string schema = std::string("BEGIN IMMEDIATE;") + kSchema +
                                   "PRAGMA user_version = " + std::to_string(kLayoutVersion) +
                                   "; COMMIT;";
        // The switch to WAL comes first and on its own, because SQLite cannot change to it inside
        // a transaction.
        if (!first->Execute("PRAGMA journal_mode = WAL", error) ||
            !first->Execute(schema.c_str(), error)) {
            first->Execute("ROLLBACK", error);
            store->SetLastError(error);
            result = kelvoran::kCannotWrite;
            return false;
        }
    }
    // Every table must be there and readable: a store damaged in its schema
    // is refused now rather than failing each call.
    if (!first->Execute("SELECT count(*) FROM sqlite_schema", error)) {
        store->SetLastError(error);
        result = kelvoran::kNothingToRead;
        return false;
    }
    if (!store->AddTerrainExtentColumns(*first, error)) {
        store->SetLastError(error);
        result = kelvoran::kCannotWrite;
        return false;
    }
    // The checked connection goes into the pool, so the first operation can use it without opening
    // the file again.
    store->GiveBack(std::move(first));
    result = kelvoran::kOk;
    return true;
}

namespace {

// The extent columns of terrain_layers the store has (0 to 4).
int CountTerrainExtentColumns(SQLiteConnection &connection) {
    sqlite3_stmt *statement = connection.Prepare(kTerrainLayerColumns);
    if (!statement)
        return 0;
    StatementScope scope(statement);
    int found = 0;
    while (StepRow(connection, statement)) {
        // Column 1 of table_info is the column's name. Each row adds 1 if it is one of the four
        // names, so a table of the first layout gives 0 and a current one 4.
        const std::string name = ColumnText(statement, 1);
        for (const char *column : kTerrainExtentColumns)
            found += name == column;
    }
    return found;
}

} // namespace

// Upgrades a store written before terrains had extents. A complete table needs nothing; a
// read-only store is left alone and only switches registerTerrainLayer to the shorter look-up
// through m_terrainExtents.
bool SQLiteKelvoran::AddTerrainExtentColumns(SQLiteConnection &connection, std::string &error) {
    constexpr int kAll = int(std::size(kTerrainExtentColumns));
    if (CountTerrainExtentColumns(connection) == kAll)
        return true;
    if (m_options.readOnly) {
        m_terrainExtents = false;
        return true;
    }
    // Another process may add them meanwhile: count again inside the write
    // transaction, which it cannot share.
    if (!connection.Execute("BEGIN IMMEDIATE", error))
        return false;
    const int found = CountTerrainExtentColumns(connection);
    bool ok = true;
    // The four ALTERs share one transaction, so a store normally has none or all of the columns.
    // Finding 4 here means another process was faster, and the COMMIT just ends the transaction.
    // With 1 to 3, adding all four would fail on those already there, so the store is refused.
    if (found == 0) {
        for (const char *column : kTerrainExtentColumns) {
            const std::string sql =
                std::string("ALTER TABLE terrain_layers ADD COLUMN ") + column + " REAL";
            ok = ok && connection.Execute(sql.c_str(), error);
        }
    } else if (found != kAll) {
        error = "terrain_layers has part of its extent columns";
        ok = false;
    }
    if (ok && connection.Execute("COMMIT", error))
        return true;
    // The rollback writes its message into a string of its own, so `error` still tells the first
    // failure.
    std::string ignored;
    connection.Execute("ROLLBACK", ignored);
    return false;
}

// Opens one connection with the store's options, for CheckLayout and for a Borrow that finds the
// pool empty. With createNew, a symbolic link at the path is refused on later opens as well, not
// just at creation.
std::unique_ptr<SQLiteConnection> SQLiteKelvoran::OpenConnection(long &result) {
    std::string error;
    std::unique_ptr<SQLiteConnection> connection(
        SQLiteConnection::Open(m_path, m_options.create || m_options.createNew,
                               m_options.readOnly, error, m_options.createNew));
    if (!connection) {
        SetLastError(error);
        result = kelvoran::kNothingToRead;
        return nullptr;
    }
    // WAL lets readers run beside one writer, across processes too; a crash
    // loses at most the last transactions, never the store.
    connection->Execute("PRAGMA synchronous = NORMAL", error);
    result = kelvoran::kOk;
    return connection;
}

// Hands out the connection given back last, or opens one when none is idle. A thread therefore
// never waits for another's connection, and the pool can grow to as many as were in use at once.
// Null means the file could not be opened.
std::unique_ptr<SQLiteConnection> SQLiteKelvoran::Borrow() {
    uint64_t generation = 0;
    {
        std::lock_guard lock(m_poolMutex);
        if (!m_pool.empty()) {
            std::unique_ptr<SQLiteConnection> connection = std::move(m_pool.back());
            m_pool.pop_back();
            return connection;
        }
        // Read before the file is opened, and the opening runs without the lock. If damage is
        // reported meanwhile, the new connection carries the older number and is closed when it
        // comes back, since it may have opened the bad file.
        generation = m_generation;
    }
    long result = 0;
    std::unique_ptr<SQLiteConnection> connection = OpenConnection(result);
    if (connection)
        connection->generation = generation;
    return connection;
}

// Takes ownership and either pools the connection or closes it. It must not be null, and its
// transaction and statements must be finished, because the next borrower uses it as it is.
void SQLiteKelvoran::GiveBack(std::unique_ptr<SQLiteConnection> connection) {
    std::unique_lock lock(m_poolMutex);
    if (!connection->SawDamage()) {
        // Opened before the file was found damaged: it may still hold the
        // damaged file (or one replaced since), so it is closed too.
        if (connection->generation == m_generation)
            m_pool.push_back(std::move(connection));
        return;
    }
    // The file was damaged, truncated or swapped under us: every connection
    // opened so far is suspect. The idle ones close now, the lent ones when
    // they come back; the next call opens the file again.
    if (connection->generation == m_generation) {
        // Suppose A and B are both lent at generation 0 and both meet damage. A's return raises
        // the number to 1 and empties the pool; B, still at 0, is closed without raising it again,
        // so connections opened since then stay in use.
        ++m_generation;
        m_pool.clear();
    }
    // The message belongs to the connection, so it is copied before the reset. The lock is
    // released first, so closing the file and printing hold up no other thread.
    const std::string message = connection->Message();
    lock.unlock();
    connection.reset();
    // The exchange lets the first damage event alone print; later ones in this store stay quiet.
    if (!m_damageReported.exchange(true))
        std::fprintf(stderr,
                     "orbelune: the store %s is damaged or unreadable (%s); its connections "
                     "are opened again\n",
                     m_path.c_str(), message.c_str());
}

void SQLiteKelvoran::SetLastError(std::string text) const {
    std::lock_guard lock(m_errorMutex);
    m_lastError = std::move(text);
}

// Returns a copy made under the lock, so a failure on another thread cannot change the text while
// the caller reads it.
std::string SQLiteKelvoran::LastError() const {
    std::lock_guard lock(m_errorMutex);
    return m_lastError;
}

// ---- Blobs -----------------------------------------------------------------

bool SQLiteKelvoran::ReadRow(const char *sql, const std::function<void(sqlite3_stmt *)> &bind,
                             const std::function<void(sqlite3_stmt *)> &read) {
    // Merges "no such row" and "read failed" into false, for callers that need no difference. The
    // callback sets `found` during the left operand and && reads it afterwards, so the operands
    // cannot be swapped.
    bool found = false;
    return ReadRowOrMissing(sql, bind,
                            [&](sqlite3_stmt *statement) {
                                found = true;
                                read(statement);
                            }) &&
           found;
}

bool SQLiteKelvoran::ReadBlob(const char *sql, FILEHANDLE &handle, bool packed,
                              const std::function<void(sqlite3_stmt *)> &bind) {
    // The bytes are collected here and moved into the handle only after a row was found, so a miss
    // leaves the handle as it was. A row with an empty blob is a hit: true with no bytes.
    std::vector<uint8_t> bytes;
    if (!ReadRow(sql, bind, [&](sqlite3_stmt *statement) { ColumnBlob(statement, 0, bytes); }))
        return false;
    handle.Assign(std::move(bytes), packed);
    return true;
}

bool SQLiteKelvoran::getFile(FILEHANDLE &handle, const char *name) {
    // The hook comes before the null test, so a call without a name still uses up one count of an
    // injected fault.
    if (!PassFaultHook(Operation::GetFile) || !name)
        return false;
    return ReadBlob(kGetFile, handle, true, [&](sqlite3_stmt *statement) {
        // SQLITE_STATIC spares the copy: `name` outlives the call, and StatementScope clears the
        // binding before ReadBlob returns.
        sqlite3_bind_text(statement, 1, name, -1, SQLITE_STATIC);
    });
}

// Shared by the four blob getters. The operation is passed beside the table so that a fault can
// strike textures, say, and leave models alone.
bool SQLiteKelvoran::GetBlob(Operation operation, BlobTable table, FILEHANDLE &handle,
                             uint64_t id) {
    if (!PassFaultHook(operation))
        return false;
    return ReadBlob(kGetBlob, handle, false, [&](sqlite3_stmt *statement) {
        sqlite3_bind_int(statement, 1, int(table));
        // SQLite integers are signed, so an id with its top bit set is stored as a negative
        // number. PutBlob makes the same cast, so the look-up still finds it.
        sqlite3_bind_int64(statement, 2, sqlite3_int64(id));
    });
}

bool SQLiteKelvoran::getTexture(FILEHANDLE &handle, uint64_t id) {
    return GetBlob(Operation::GetTexture, BlobTable::Texture, handle, id);
}

bool SQLiteKelvoran::getModel(FILEHANDLE &handle, uint64_t id) {
    return GetBlob(Operation::GetModel, BlobTable::Model, handle, id);
}

bool SQLiteKelvoran::getAnimation(FILEHANDLE &handle, uint64_t id) {
    return GetBlob(Operation::GetAnimation, BlobTable::Animation, handle, id);
}

bool SQLiteKelvoran::getSpatialIndex(FILEHANDLE &handle, uint64_t id) {
    return GetBlob(Operation::GetSpatialIndex, BlobTable::SpatialIndex, handle, id);
}

bool SQLiteKelvoran::getFeatureData(FILEHANDLE &handle, uint64_t blockId, int layerId) {
    if (!PassFaultHook(Operation::GetFeatureData))
        return false;
    return ReadBlob(kGetFeatureData, handle, false, [&](sqlite3_stmt *statement) {
        // The layer is bound first and the block second, the reverse of this method's parameters,
        // to match kGetFeatureData.
        sqlite3_bind_int(statement, 1, layerId);
        sqlite3_bind_int64(statement, 2, sqlite3_int64(blockId));
    });
}

namespace {

// Binds the key (layer, root, level, x, y) of a tile table.
auto TileKey(int layer, int root, int level, int x, int y) {
    // Captures by value, because the returned function runs after TileKey's own parameters are
    // gone. It fills parameters 1 to 5; the statements that store a tile take its bytes as the
    // sixth.
    return [=](sqlite3_stmt *statement) {
        sqlite3_bind_int(statement, 1, layer);
        sqlite3_bind_int(statement, 2, root);
        sqlite3_bind_int(statement, 3, level);
        sqlite3_bind_int(statement, 4, x);
        sqlite3_bind_int(statement, 5, y);
    };
}

} // namespace

bool SQLiteKelvoran::getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y,
                                int level) {
    if (!PassFaultHook(Operation::GetTerrain))
        return false;
    // TileKey wants the level before x and y, while this method receives it last.
    return ReadBlob(kGetTerrain, handle, false, TileKey(layerId, root, level, x, y));
}

bool SQLiteKelvoran::getImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                                    int y) {
    if (!PassFaultHook(Operation::GetImageryData))
        return false;
    return ReadBlob(kGetImagery, handle, false, TileKey(layerId, root, level, x, y));
}

bool SQLiteKelvoran::updateImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                                       int y) {
    // A handle without bytes is refused, so this call never stores an empty tile. On a read-only
    // store Write answers false.
    if (!PassFaultHook(Operation::UpdateImageryData) || handle.empty())
        return false;
    return Write(kPutImagery, [&](sqlite3_stmt *statement) {
        TileKey(layerId, root, level, x, y)(statement);
        return BindBlob(statement, 6, handle.data(), handle.length());
    });
}

// ---- Layers ----------------------------------------------------------------

long SQLiteKelvoran::FindLayer(Operation operation, const char *sql, const std::wstring &key,
                               const std::wstring &password, long missing,
                               const std::function<void(sqlite3_stmt *)> &read) {
    // An injected failure gives the same code as an unreadable store, and it comes before the key
    // is looked at.
    if (!PassFaultHook(operation))
        return kelvoran::kNothingToRead;
    if (key.empty())
        return kelvoran::kEmptyPath;
    PasswordHash hash;
    bool found = false;
    // The bool tells whether the store answered at all, `found` whether it had the layer. An
    // unreadable store thus gives kNothingToRead and an unknown layer the caller's `missing` code.
    const bool answered = ReadRowOrMissing(
        sql, [&](sqlite3_stmt *statement) { BindText(statement, 1, Utf8(key)); },
        [&](sqlite3_stmt *statement) {
            found = true;
            hash = ColumnHash(statement, 1);
            // Runs while the row is current and before the password is checked. The caller's
            // record is therefore filled even for a wrong password and may be used only when the
            // result is kOk.
            read(statement);
        });
    if (!answered)
        return kelvoran::kNothingToRead;
    if (!found)
        return missing;
    // Without this test a broken record, say a hash of 20 bytes, would fail in Matches and be
    // reported as a wrong password.
    if (!hash.IsWellFormed()) {
        SetLastError("the layer " + Utf8(key) + " has a damaged password record");
        return kelvoran::kNothingToRead;
    }
    // The slow hash runs with no connection and no lock held.
    return hash.Matches(password) ? kelvoran::kOk : kelvoran::kWrongPassword;
}

bool SQLiteKelvoran::ReadRowOrMissing(const char *sql,
                                      const std::function<void(sqlite3_stmt *)> &bind,
                                      const std::function<void(sqlite3_stmt *)> &read) {
    // The lease is declared before the StatementScope and so destroyed after it: the statement is
    // reset before its connection returns to the pool, where another thread may take it.
    Lease connection(*this);
    sqlite3_stmt *statement = connection ? connection->Prepare(sql) : nullptr;
    if (!statement)
        return false;
    StatementScope scope(statement);
    bind(statement);
    const int code = connection->Step(statement);
    if (code == SQLITE_ROW)
        read(statement);
    // SQLITE_DONE is a valid answer, "no such row", and counts as true; `read` is then not called.
    // Other codes, such as a busy or damaged file, give false.
    return code == SQLITE_ROW || code == SQLITE_DONE;
}

TERRAININFO *SQLiteKelvoran::registerTerrainLayer(const std::wstring &path,
                                                  const std::wstring &password, long &result) {
    auto record = std::make_unique<TERRAININFO>();
    // On a read-only store of the first layout the full statement could not be prepared, as its
    // extent columns do not exist. The callback compares this pointer to know whether columns 5 to
    // 8 are there.
    const char *sql = m_terrainExtents ? kFindTerrainLayer : kFindTerrainLayerWithoutExtent;
    result = FindLayer(Operation::RegisterTerrainLayer, sql, path, password,
                       kelvoran::kResourceNotFound, [&](sqlite3_stmt *statement) {
                           record->layerId = sqlite3_column_int(statement, 0);
                           ColumnBlob(statement, 4, record->region);
                           if (sql == kFindTerrainLayer)
                               ReadTerrainExtent(statement, 5, *record);
                       });
    if (result != kelvoran::kOk)
        return nullptr;
    record->path = path;
    // Points into the record's own vector, so it is set once `region` is final. Moving the
    // unique_ptr into the map does not move the record, and the pointer stays valid.
    record->regionData = record->region.empty() ? nullptr : record->region.data();
    record->regionSize = uint32_t(record->region.size());
    std::lock_guard lock(m_recordsMutex);
    // One record is kept per layer id. A second registration drops the record just read and
    // answers the first one, whose address earlier callers may hold; a layer rewritten in the
    // store meanwhile still shows its first values.
    auto &slot = m_terrains[record->layerId];
    if (!slot)
        slot = std::move(record);
    return slot.get();
}

// Gives a cache key its id, adding the key to the store when it is new. There is no password, and
// a key registered before is answered from m_imagery without touching the file.
IMAGERYINFO *SQLiteKelvoran::registerImageryLayer(const std::wstring &key, long &result) {
    if (!PassFaultHook(Operation::RegisterImageryLayer)) {
        result = kelvoran::kNothingToRead;
        return nullptr;
    }
    if (key.empty()) {
        result = kelvoran::kEmptyPath;
        return nullptr;
    }
    {
        std::lock_guard lock(m_recordsMutex);
        auto found = m_imagery.find(key);
        if (found != m_imagery.end()) {
            result = kelvoran::kOk;
            return found->second.get();
        }
    }
    // The store is asked without m_recordsMutex, so a slow write does not block other
    // registrations.
    const std::string utf8 = Utf8(key);
    const auto bindKey = [&](sqlite3_stmt *statement) { BindText(statement, 1, utf8); };
    int32_t id = 0;
    const auto readId = [&](sqlite3_stmt *statement) { id = sqlite3_column_int(statement, 0); };
    // Another thread or process may add the key meanwhile: the unique key
    // makes that insert a no-op and the look-up finds theirs.
    if (!ReadRow(kFindImageryLayer, bindKey, readId) &&
        (m_options.readOnly ||
         !Write(kAddImageryLayer,
                [&](sqlite3_stmt *statement) { return bindKey(statement), true; }) ||
         !ReadRow(kFindImageryLayer, bindKey, readId))) {
        // Covers a key that a read-only store does not have as well as a look-up or an insert that
        // failed.
        result = kelvoran::kCannotWrite;
        return nullptr;
    }
    std::lock_guard lock(m_recordsMutex);
    // The lock was released in between, so another thread may have filled the slot for this key.
    // Its record is then kept, and both callers get the same pointer.
    auto &slot = m_imagery[key];
    if (!slot) {
        slot = std::make_unique<IMAGERYINFO>();
        slot->layerId = id;
        slot->key = key;
    }
    result = kelvoran::kOk;
    return slot.get();
}

// Reads the scene into a new record and keeps it only if the id has none yet. Registering a known
// scene again, or after unregistering, gives the first record with kOk.
SCENEINFO *SQLiteKelvoran::registerSceneLayer(const std::wstring &layerInfo,
                                              const std::wstring &password, long &result) {
    auto record = std::make_unique<SCENEINFO>();
    result = FindLayer(Operation::RegisterSceneLayer, kFindSceneLayer, layerInfo, password,
                       kelvoran::kResourceNotFound, [&](sqlite3_stmt *statement) {
                           record->sceneId = uint32_t(sqlite3_column_int64(statement, 0));
                           // The guid array gets at most 36 characters and stays zero-terminated
                           // even if the stored text is longer.
                           CopyWide(Wide(ColumnText(statement, 4)), record->guid,
                                    std::size(record->guid));
                           record->centerX = sqlite3_column_double(statement, 5);
                           record->centerY = sqlite3_column_double(statement, 6);
                           record->wkt = Wide(ColumnText(statement, 7));
                       });
    if (result != kelvoran::kOk)
        return nullptr;
    std::lock_guard lock(m_recordsMutex);
    SceneEntry &entry = m_scenes[record->sceneId];
    if (!entry.record)
        entry.record = std::move(record);
    // A flag, not a count: after two registrations a single unregisterSceneLayer ends both, and a
    // second one answers false.
    entry.registered = true;
    return entry.record.get();
}

bool SQLiteKelvoran::unregisterSceneLayer(uint32_t sceneId) {
    if (!PassFaultHook(Operation::UnregisterSceneLayer))
        return false;
    // The record stays valid for the engine's life: a layer being torn down
    // may still read it.
    std::lock_guard lock(m_recordsMutex);
    auto found = m_scenes.find(sceneId);
    if (found == m_scenes.end() || !found->second.registered)
        return false;
    found->second.registered = false;
    return true;
}

// Registers a feature layer under its id. The record is completed from the connection string the
// first time and reused after that, so a later registration sees the fields as first read,
// although its password is checked each time.
FEATUREINFO *SQLiteKelvoran::registerFeatureLayer(const std::wstring &layerInfo,
                                                  const std::wstring &password, long &result) {
    auto record = std::make_unique<FEATUREINFO>();
    std::wstring storedHost;
    int32_t storedPort = 0;
    // The feature layers read kNothingToRead as "no such layer".
    result = FindLayer(Operation::RegisterFeatureLayer, kFindFeatureLayer, layerInfo, password,
                       kelvoran::kNothingToRead, [&](sqlite3_stmt *statement) {
                           record->csCode = sqlite3_column_int(statement, 0);
                           record->engineName = Wide(ColumnText(statement, 4));
                           record->layerTitle = Wide(ColumnText(statement, 5));
                           record->west = sqlite3_column_double(statement, 6);
                           record->north = sqlite3_column_double(statement, 7);
                           record->east = sqlite3_column_double(statement, 8);
                           record->south = sqlite3_column_double(statement, 9);
                           std::vector<uint8_t> engineData;
                           ColumnBlob(statement, 10, engineData);
                           record->SetEngineData(engineData.data(), uint32_t(engineData.size()));
                           record->styleXML = Wide(ColumnText(statement, 11));
                           record->fieldsXML = Wide(ColumnText(statement, 12));
                           record->engineText = Wide(ColumnText(statement, 13));
                           storedHost = Wide(ColumnText(statement, 14));
                           storedPort = sqlite3_column_int(statement, 15);
                           record->layerName = Wide(ColumnText(statement, 16));
                           record->wkt = Wide(ColumnText(statement, 17));
                           record->geographic = uint8_t(sqlite3_column_int(statement, 18) != 0);
                       });
    if (result != kelvoran::kOk)
        return nullptr;
    std::lock_guard lock(m_recordsMutex);
    FeatureEntry &entry = m_features[record->csCode];
    // The one register method here that reports a repeat. IsFailure is true for kAlreadyOpen, yet
    // the record is valid, so a caller has to look at the pointer as well as the code.
    if (entry.record && entry.registered) {
        result = kelvoran::kAlreadyOpen;
        return entry.record.get();
    }
    // After an unregister the entry still has its record, and this block is skipped: callers may
    // hold the pointer, so its fields are not rewritten.
    if (!entry.record) {
        std::wstring service, host;
        int32_t port = 0;
        SplitConnection(layerInfo, service, host, port);
        if (record->layerName.empty())
            record->layerName = service;
        // The server named in the connection string wins over the one the
        // layer was stored with.
        CopyWide(host.empty() ? storedHost : host, record->serverHost,
                 FEATUREINFO::kServerHostLength);
        // The port is chosen apart from the host. "roads@gis" over a stored port 8080 uses host
        // "gis" with port 8080; when neither names a port, the record's own default stays.
        if (port > 0)
            record->serverPort = port;
        else if (storedPort > 0)
            record->serverPort = storedPort;
        record->sourceKind = 1;
        record->layerInfo = layerInfo;
        record->password = password;
        entry.record = std::move(record);
    }
    entry.registered = true;
    result = kelvoran::kOk;
    return entry.record.get();
}

bool SQLiteKelvoran::unregisterFeatureLayer(uint32_t layerId) {
    if (!PassFaultHook(Operation::UnregisterFeatureLayer))
        return false;
    std::lock_guard lock(m_recordsMutex);
    // The map is keyed by the signed csCode, while this call receives the id unsigned. The cast
    // turns it back into the same key.
    auto found = m_features.find(int32_t(layerId));
    if (found == m_features.end() || !found->second.registered)
        return false;
    found->second.registered = false;
    return true;
}

// The feature web service is reached over HTTP, whatever the store.
bool SQLiteKelvoran::getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                                           const std::wstring &serviceName) {
    // The three exchanges have no entry in Operation, so they call no fault hook, and they borrow
    // no connection.
    return featureexchange::GetDefinition(handle, path, serviceName);
}

bool SQLiteKelvoran::getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                                         const std::wstring &where, const std::wstring &srsWkt,
                                         const std::wstring &geometryWkt,
                                         const std::wstring &fields) {
    return featureexchange::GetPage(handle, query, where, srsWkt, geometryWkt, fields);
}

bool SQLiteKelvoran::setFeatureLayerData(FILEHANDLE &handle) {
    return featureexchange::SubmitEdits(handle);
}

bool SQLiteKelvoran::CloseHandle(FILEHANDLE &handle) {
    // The layer pointer is saved across init and put back, so closing a reply does not detach the
    // handle from its layer. The store is not involved, and the answer is true.
    FEATUREINFO *layer = handle.layer;
    handle.init();
    handle.layer = layer;
    return true;
}

// ---- Writing ---------------------------------------------------------------

bool SQLiteKelvoran::BeginBatch() {
    // Held until the transaction has begun, so two threads cannot both start a batch. A second
    // batch is refused, not nested.
    std::lock_guard lock(m_batchMutex);
    if (m_batch || m_options.readOnly)
        return false;
    m_batch = Borrow();
    std::string error;
    // IMMEDIATE takes the write lock now. A wait for another process, up to kBusyTimeoutMs,
    // happens here and not at some put in the middle of an import.
    if (!m_batch || !m_batch->Execute("BEGIN IMMEDIATE", error)) {
        SetLastError(m_batch ? error : std::string("no connection"));
        if (m_batch)
            GiveBack(std::move(m_batch));
        return false;
    }
    return true;
}

// Ends the batch whatever the outcome: moving m_batch out leaves it null, so a new batch can
// begin. False means no batch was open or nothing of it was kept.
bool SQLiteKelvoran::CommitBatch() {
    std::lock_guard lock(m_batchMutex);
    if (!m_batch)
        return false;
    std::string error;
    const bool committed = m_batch->Execute("COMMIT", error);
    if (!committed) {
        SetLastError(error);
        // The connection goes back to the pool and must not take an open transaction with it. The
        // commit's own message was saved before this call, which may overwrite `error`.
        m_batch->Execute("ROLLBACK", error);
    }
    GiveBack(std::move(m_batch));
    return committed;
}

// Does nothing without an open batch, so it may follow a CommitBatch, failed or not.
void SQLiteKelvoran::RollbackBatch() {
    std::lock_guard lock(m_batchMutex);
    if (!m_batch)
        return;
    std::string error;
    m_batch->Execute("ROLLBACK", error);
    GiveBack(std::move(m_batch));
}

// Runs one changing statement. While a batch is open, writes from every thread join it,
// updateImageryData's too, and are lost with it on a rollback. Reads use pooled connections and
// see the batch's rows only after CommitBatch.
bool SQLiteKelvoran::Write(const char *sql, const std::function<bool(sqlite3_stmt *)> &bind,
                           const std::function<void(sqlite3_stmt *)> &returning) {
    if (m_options.readOnly)
        return false;
    // Declared before the lock and the scope so that it ends last: the statement is reset, the
    // batch lock released, and then the connection given back.
    Lease pooled(*this);
    // The batch connection when a batch is open, else a pooled one in a
    // transaction of its own.
    std::lock_guard batchLock(m_batchMutex);
    // The batch lock is held to the end of the write. A connection serves one thread at a time,
    // and CommitBatch must not take this one away in mid-statement.
    SQLiteConnection *connection = m_batch ? m_batch.get() : pooled ? &*pooled : nullptr;
    sqlite3_stmt *statement = connection ? connection->Prepare(sql) : nullptr;
    if (!statement) {
        SetLastError(connection ? connection->Message() : "no connection");
        return false;
    }
    StatementScope scope(statement);
    bool ok = bind(statement);
    if (ok && returning) {
        // A statement with RETURNING succeeds with a row, which carries the layer's id; a plain
        // put gives no row and succeeds with SQLITE_DONE.
        ok = connection->Step(statement) == SQLITE_ROW;
        if (ok) {
            returning(statement);
            connection->Step(statement);
        }
    } else if (ok) {
        ok = connection->Step(statement) == SQLITE_DONE;
    }
    if (!ok)
        SetLastError(connection->Message());
    return ok;
}

bool SQLiteKelvoran::PutFile(const std::string &name, const uint8_t *data, size_t length) {
    return !name.empty() && Write(kPutFile, [&](sqlite3_stmt *statement) {
        BindText(statement, 1, name);
        return BindBlob(statement, 2, data, length);
    });
}

bool SQLiteKelvoran::PutBlob(BlobTable table, uint64_t id, const uint8_t *data, size_t length) {
    return Write(kPutBlob, [&](sqlite3_stmt *statement) {
        // Table number and id are bound as GetBlob binds them, so a change to one side has to be
        // made on the other.
        sqlite3_bind_int(statement, 1, int(table));
        sqlite3_bind_int64(statement, 2, sqlite3_int64(id));
        return BindBlob(statement, 3, data, length);
    });
}

bool SQLiteKelvoran::PutFeatureData(int layerId, uint64_t blockId, const uint8_t *data,
                                    size_t length) {
    return Write(kPutFeatureData, [&](sqlite3_stmt *statement) {
        sqlite3_bind_int(statement, 1, layerId);
        // The same signed cast as in getFeatureData, so large block ids are found again.
        sqlite3_bind_int64(statement, 2, sqlite3_int64(blockId));
        return BindBlob(statement, 3, data, length);
    });
}

bool SQLiteKelvoran::PutTerrain(int layerId, int root, int x, int y, int level, const uint8_t *data,
                                size_t length) {
    return Write(kPutTerrain, [&](sqlite3_stmt *statement) {
        // The key takes parameters 1 to 5 in the order getTerrain reads them, and the bytes are
        // the sixth.
        TileKey(layerId, root, level, x, y)(statement);
        return BindBlob(statement, 6, data, length);
    });
}

// The common part of the Add calls: the key is parameter 1, the password record 2 to 4, and
// bindFields fills those from 5 on. The password is hashed before Write, so that slow step holds
// no lock. PasswordHash::Make may throw, and then nothing has been written.
long SQLiteKelvoran::AddLayer(const char *sql, const std::wstring &key,
                              const std::wstring &password,
                              const std::function<void(sqlite3_stmt *)> &bindFields,
                              const std::function<void(sqlite3_stmt *)> &readId) {
    if (key.empty())
        return kelvoran::kEmptyPath;
    if (m_options.readOnly)
        return kelvoran::kCannotWrite;
    // Only the salted hash is stored, never the password.
    const PasswordHash hash = PasswordHash::Make(password);
    const bool ok = Write(
        sql,
        [&](sqlite3_stmt *statement) {
            BindText(statement, 1, Utf8(key));
            BindHash(statement, 2, hash);
            bindFields(statement);
            return true;
        },
        readId);
    return ok ? kelvoran::kOk : kelvoran::kCannotWrite;
}

long SQLiteKelvoran::AddTerrainLayer(const std::wstring &path, const std::wstring &password,
                                     const uint8_t *region, size_t regionLength,
                                     const TerrainExtent *extent, int32_t &id) {
    // Checked before writing because ReadTerrainExtent drops an invalid extent without a word: the
    // layer would be stored but register without one.
    if (extent && !ValidTerrainExtent(*extent)) {
        SetLastError("a terrain extent runs west to east and south to north within the world");
        return kelvoran::kCannotWrite;
    }
    return AddLayer(
        kPutTerrainLayer, path, password,
        [&](sqlite3_stmt *statement) {
            // What is not bound stays NULL, since StatementScope cleared the bindings of the last
            // use. A layer without an extent thus stores four NULLs and registers with hasExtent
            // false, even if it replaces one that had an extent.
            if (region && regionLength)
                BindBlob(statement, 5, region, regionLength);
            if (extent) {
                sqlite3_bind_double(statement, 6, extent->west);
                sqlite3_bind_double(statement, 7, extent->north);
                sqlite3_bind_double(statement, 8, extent->east);
                sqlite3_bind_double(statement, 9, extent->south);
            }
        },
        [&](sqlite3_stmt *statement) { id = sqlite3_column_int(statement, 0); });
}

long SQLiteKelvoran::AddSceneLayer(const std::wstring &layerInfo, const std::wstring &password,
                                   const SCENEINFO &scene, uint32_t &id) {
    // The array is read up to its own size at most, so a guid without a terminator does not run
    // past it.
    const std::wstring guid(scene.guid, wcsnlen(scene.guid, std::size(scene.guid)));
    return AddLayer(
        kPutSceneLayer, layerInfo, password,
        [&](sqlite3_stmt *statement) {
            // Parameters 5 to 8 come back as columns 4 to 7 in registerSceneLayer.
            BindText(statement, 5, Utf8(guid));
            sqlite3_bind_double(statement, 6, scene.centerX);
            sqlite3_bind_double(statement, 7, scene.centerY);
            BindText(statement, 8, Utf8(scene.wkt));
        },
        [&](sqlite3_stmt *statement) { id = uint32_t(sqlite3_column_int64(statement, 0)); });
}

// Stores the fields of the record that kPutFeatureLayer names. The record's csCode, layerInfo and
// password are not read: the id comes from the store, and the other two from the arguments.
long SQLiteKelvoran::AddFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                     const FEATUREINFO &record, int32_t &id) {
    const std::wstring host(record.serverHost,
                            wcsnlen(record.serverHost, FEATUREINFO::kServerHostLength));
    return AddLayer(
        kPutFeatureLayer, layerInfo, password,
        [&](sqlite3_stmt *statement) {
            BindText(statement, 5, Utf8(record.engineName));
            BindText(statement, 6, Utf8(record.layerTitle));
            sqlite3_bind_double(statement, 7, record.west);
            sqlite3_bind_double(statement, 8, record.north);
            sqlite3_bind_double(statement, 9, record.east);
            sqlite3_bind_double(statement, 10, record.south);
            // Without engine data the column becomes NULL, which ColumnBlob later reads as no
            // bytes.
            if (record.engineData && record.engineDataSize)
                BindBlob(statement, 11, record.engineData, record.engineDataSize);
            BindText(statement, 12, Utf8(record.styleXML));
            BindText(statement, 13, Utf8(record.fieldsXML));
            BindText(statement, 14, Utf8(record.engineText));
            BindText(statement, 15, Utf8(host));
            sqlite3_bind_int(statement, 16, record.serverPort);
            BindText(statement, 17, Utf8(record.layerName));
            BindText(statement, 18, Utf8(record.wkt));
            sqlite3_bind_int(statement, 19, record.geographic);
        },
        [&](sqlite3_stmt *statement) { id = sqlite3_column_int(statement, 0); });
}
