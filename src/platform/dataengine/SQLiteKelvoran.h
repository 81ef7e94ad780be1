#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dataengine/Kelvoran.h"
#include "platform/dataengine/KelvoranWriter.h"

struct sqlite3;
struct sqlite3_stmt;
class SQLiteConnection;

// The embedded store: one SQLite database file in WAL mode. Each calling
// thread borrows a connection of its own from a pool, so readers run side by
// side and never block the writer; several processes may open the same file.
class SQLiteKelvoran final : public Kelvoran, public KelvoranWriter {
public:
    // The layout this build reads and writes (the database's user_version).
    static constexpr int kLayoutVersion = 1;

    // Null with the code in `result` (see OpenKelvoran).
    static std::unique_ptr<SQLiteKelvoran> Open(const std::wstring &path,
                                                const KelvoranOpenOptions &options, long &result);
    ~SQLiteKelvoran() override;

    bool getFile(FILEHANDLE &handle, const char *name) override;
    bool getTexture(FILEHANDLE &handle, uint64_t id) override;
    bool getModel(FILEHANDLE &handle, uint64_t id) override;
    bool getAnimation(FILEHANDLE &handle, uint64_t id) override;
    bool getSpatialIndex(FILEHANDLE &handle, uint64_t id) override;
    bool getFeatureData(FILEHANDLE &handle, uint64_t blockId, int layerId) override;
    bool getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y, int level) override;

    TERRAININFO *registerTerrainLayer(const std::wstring &path, const std::wstring &password,
                                      long &result) override;
    IMAGERYINFO *registerImageryLayer(const std::wstring &key, long &result) override;
    bool getImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                        int y) override;
    bool updateImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                           int y) override;
    SCENEINFO *registerSceneLayer(const std::wstring &layerInfo, const std::wstring &password,
                                  long &result) override;
    bool unregisterSceneLayer(uint32_t sceneId) override;
    FEATUREINFO *registerFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                      long &result) override;
    bool unregisterFeatureLayer(uint32_t layerId) override;

    // This store serves no feature web service: these answer false.
    bool getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                               const std::wstring &serviceName) override;
    bool getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                             const std::wstring &where, const std::wstring &srsWkt,
                             const std::wstring &geometryWkt, const std::wstring &fields) override;
    bool setFeatureLayerData(FILEHANDLE &handle) override;
    bool CloseHandle(FILEHANDLE &handle) override;

    bool BeginBatch() override;
    bool CommitBatch() override;
    void RollbackBatch() override;
    bool PutFile(const std::string &name, const uint8_t *data, size_t length) override;
    bool PutBlob(kelvoran::BlobTable table, uint64_t id, const uint8_t *data,
                 size_t length) override;
    bool PutFeatureData(int layerId, uint64_t blockId, const uint8_t *data, size_t length) override;
    bool PutTerrain(int layerId, int root, int x, int y, int level, const uint8_t *data,
                    size_t length) override;
    using KelvoranWriter::AddTerrainLayer;
    long AddTerrainLayer(const std::wstring &path, const std::wstring &password,
                         const uint8_t *region, size_t regionLength, const TerrainExtent *extent,
                         int32_t &id) override;
    long AddSceneLayer(const std::wstring &layerInfo, const std::wstring &password,
                       const SCENEINFO &scene, uint32_t &id) override;
    long AddFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                         const FEATUREINFO &record, int32_t &id) override;
    std::string LastError() const override;

private:
    class Lease;
    friend class Lease;

    SQLiteKelvoran(std::string path, const KelvoranOpenOptions &options);
    // Checks (and for a new store lays out) the file on a first connection.
    bool CheckLayout(long &result);
    std::unique_ptr<SQLiteConnection> OpenConnection(long &result);
    std::unique_ptr<SQLiteConnection> Borrow();
    void GiveBack(std::unique_ptr<SQLiteConnection> connection);
    bool GetBlob(kelvoran::Operation operation, kelvoran::BlobTable table, FILEHANDLE &handle,
                 uint64_t id);
    // One-row queries on a pooled connection. ReadRowOrMissing: false only
    // when the store cannot answer (a damaged page, no connection); `read`
    // runs when there is a row. ReadRow: false without a row too.
    bool ReadRowOrMissing(const char *sql, const std::function<void(sqlite3_stmt *)> &bind,
                          const std::function<void(sqlite3_stmt *)> &read);
    bool ReadRow(const char *sql, const std::function<void(sqlite3_stmt *)> &bind,
                 const std::function<void(sqlite3_stmt *)> &read);
    // The blob of column 0 into the handle.
    bool ReadBlob(const char *sql, FILEHANDLE &handle, bool packed,
                  const std::function<void(sqlite3_stmt *)> &bind);
    // The layer row of `key` (its name) with the password checked: kOk,
    // `missing`, kWrongPassword, kEmptyPath or kNothingToRead.
    long FindLayer(kelvoran::Operation operation, const char *sql, const std::wstring &key,
                   const std::wstring &password, long missing,
                   const std::function<void(sqlite3_stmt *)> &read);
    // One write on the open batch, or on a pooled connection in its own
    // transaction; `returning` reads a RETURNING row.
    bool Write(const char *sql, const std::function<bool(sqlite3_stmt *)> &bind,
               const std::function<void(sqlite3_stmt *)> &returning = nullptr);
    // A layer row (key at 1, password hash at 2 to 4, the rest by
    // `bindFields`) written; `readId` reads the id it returns.
    long AddLayer(const char *sql, const std::wstring &key, const std::wstring &password,
                  const std::function<void(sqlite3_stmt *)> &bindFields,
                  const std::function<void(sqlite3_stmt *)> &readId);
    void SetLastError(std::string text) const;
    // Stores of the first layout kept no terrain extent: a writable open adds
    // its columns (older builds name their columns, so they read the store
    // as before); a read-only open reads such a store without them.
    bool AddTerrainExtentColumns(SQLiteConnection &connection, std::string &error);

    const std::string m_path;
    const KelvoranOpenOptions m_options;
    // False for a store of the first layout opened read-only.
    bool m_terrainExtents = true;
    std::mutex m_poolMutex;
    std::vector<std::unique_ptr<SQLiteConnection>> m_pool;
    // Raised each time a connection finds the file damaged (m_poolMutex).
    uint64_t m_generation = 0;
    // Damage is written to the standard error stream once per store.
    std::atomic<bool> m_damageReported{false};
    // The connection a writer batch holds from BeginBatch to its end.
    std::unique_ptr<SQLiteConnection> m_batch;
    std::recursive_mutex m_batchMutex;

    std::mutex m_recordsMutex;
    std::map<int32_t, std::unique_ptr<TERRAININFO>> m_terrains;
    std::map<std::wstring, std::unique_ptr<IMAGERYINFO>> m_imagery;
    struct SceneEntry {
        std::unique_ptr<SCENEINFO> record;
        bool registered = false;
    };
    std::map<uint32_t, SceneEntry> m_scenes;
    struct FeatureEntry {
        std::unique_ptr<FEATUREINFO> record;
        bool registered = false;
    };
    std::map<int32_t, FeatureEntry> m_features;

    mutable std::mutex m_errorMutex;
    mutable std::string m_lastError;
};
