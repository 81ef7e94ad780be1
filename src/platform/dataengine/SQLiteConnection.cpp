/*
 * Wraps one SQLite handle: Open configures it, Prepare caches statements, and Step and Execute run
 * them. Result codes that tell of a damaged file pass through Note and stay remembered in the
 * connection, for its owner to read afterwards. A cached statement is handed out again as it
 * stands, so each use has to end in a StatementScope.
 */
#include "platform/dataengine/SQLiteConnection.h"

SQLiteConnection::~SQLiteConnection() {
    // Statements go first, since sqlite3_close_v2 puts off the real close while some are left.
    for (auto &entry : m_statements)
        sqlite3_finalize(entry.second);
    sqlite3_close_v2(m_db);
}

SQLiteConnection *SQLiteConnection::Open(const std::string &path, bool create, bool readOnly,
                                         std::string &error, bool noFollow) {
    int flags = SQLITE_OPEN_NOMUTEX;
    if (noFollow)
        flags |= SQLITE_OPEN_NOFOLLOW;
    flags |= readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE;
    if (create && !readOnly)
        flags |= SQLITE_OPEN_CREATE;
    sqlite3 *db = nullptr;
    const int code = sqlite3_open_v2(path.c_str(), &db, flags, nullptr);
    if (code != SQLITE_OK) {
        // SQLite may give a handle even when opening fails. The message is read from it before it
        // is closed.
        error = db ? sqlite3_errmsg(db) : sqlite3_errstr(code);
        sqlite3_close_v2(db);
        return nullptr;
    }
    sqlite3_busy_timeout(db, kBusyTimeoutMs);
    sqlite3_extended_result_codes(db, 1);
    return new SQLiteConnection(db);
}

sqlite3_stmt *SQLiteConnection::Prepare(const char *sql) {
    // The key is the pointer, not the characters. Pass constants that live as long as the
    // connection: the address of a freed string could come back with other SQL and find the wrong
    // statement.
    auto found = m_statements.find(sql);
    if (found != m_statements.end())
        return found->second;
    sqlite3_stmt *statement = nullptr;
    const int code =
        sqlite3_prepare_v3(m_db, sql, -1, SQLITE_PREPARE_PERSISTENT, &statement, nullptr);
    if (code != SQLITE_OK) {
        // Preparing reads the schema: a damaged file shows here first.
        Note(code);
        sqlite3_finalize(statement);
        return nullptr;
    }
    m_statements.emplace(sql, statement);
    return statement;
}

bool SQLiteConnection::Execute(const char *sql, std::string &error) {
    char *message = nullptr;
    const int code = sqlite3_exec(m_db, sql, nullptr, nullptr, &message);
    if (code == SQLITE_OK)
        return true;
    Note(code);
    error = message ? message : Message();
    sqlite3_free(message);
    return false;
}

int SQLiteConnection::Step(sqlite3_stmt *statement) {
    const int code = sqlite3_step(statement);
    Note(code);
    return code;
}

bool SQLiteConnection::IsDamage(int code) {
    // The low byte of an extended code is its primary code: SQLITE_IOERR_READ is 266, and 266 &
    // 0xFF is 10, SQLITE_IOERR.
    const int primary = code & 0xFF;
    return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB || primary == SQLITE_IOERR;
}

std::string SQLiteConnection::Message() const {
    return sqlite3_errmsg(m_db);
}

void ColumnBlob(sqlite3_stmt *statement, int column, std::vector<uint8_t> &bytes) {
    // The blob is fetched before its length, the order SQLite recommends. NULL and a zero-length
    // blob both give an empty vector.
    const auto *data = static_cast<const uint8_t *>(sqlite3_column_blob(statement, column));
    const int length = sqlite3_column_bytes(statement, column);
    if (data && length > 0)
        bytes.assign(data, data + length);
    else
        bytes.clear();
}

std::string ColumnText(sqlite3_stmt *statement, int column) {
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
    return text ? std::string(text, size_t(sqlite3_column_bytes(statement, column)))
                : std::string();
}
