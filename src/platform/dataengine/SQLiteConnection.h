#pragma once

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

// One SQLite connection with its prepared statements, used by one thread at
// a time (opened without SQLite's own mutex).
class SQLiteConnection {
public:
    // A waiting writer gives up after this long (another process's import).
    static constexpr int kBusyTimeoutMs = 30000;

    ~SQLiteConnection();
    SQLiteConnection(const SQLiteConnection &) = delete;
    SQLiteConnection &operator=(const SQLiteConnection &) = delete;

    // Null when the file cannot be opened; `error` then says why.
    // `noFollow` refuses a path that is a symbolic link.
    static SQLiteConnection *Open(const std::string &path, bool create, bool readOnly,
                                  std::string &error, bool noFollow = false);

    sqlite3 *Handle() const { return m_db; }
    // The statement for that text, prepared once and reset for reuse; null
    // when it cannot be prepared.
    sqlite3_stmt *Prepare(const char *sql);
    // Runs statements without results; false with the message in `error`.
    bool Execute(const char *sql, std::string &error);
    // sqlite3_step, noting a result that says the file is damaged.
    int Step(sqlite3_stmt *statement);
    std::string Message() const;

    // True once a call on this connection met a damaged or unreadable file
    // (SQLITE_CORRUPT, SQLITE_NOTADB, SQLITE_IOERR): its page cache and
    // descriptor may hold the bad file, so it must not serve another call.
    bool SawDamage() const { return m_sawDamage; }
    static bool IsDamage(int code);

    // The owner's count of damage events when this connection was opened: a
    // connection older than the last one is closed when given back.
    uint64_t generation = 0;

private:
    explicit SQLiteConnection(sqlite3 *db) : m_db(db) {}
    void Note(int code) {
        if (IsDamage(code))
            m_sawDamage = true;
    }
    sqlite3 *m_db;
    bool m_sawDamage = false;
    std::unordered_map<const char *, sqlite3_stmt *> m_statements;
};

// Resets the statement and clears its bindings when the scope ends.
class StatementScope {
public:
    explicit StatementScope(sqlite3_stmt *statement) : m_statement(statement) {}
    ~StatementScope() {
        if (m_statement) {
            sqlite3_reset(m_statement);
            sqlite3_clear_bindings(m_statement);
        }
    }
    StatementScope(const StatementScope &) = delete;
    StatementScope &operator=(const StatementScope &) = delete;

private:
    sqlite3_stmt *m_statement;
};

// Copies the blob of a result column.
void ColumnBlob(sqlite3_stmt *statement, int column, std::vector<uint8_t> &bytes);
std::string ColumnText(sqlite3_stmt *statement, int column);
