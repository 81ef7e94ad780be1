#pragma once

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/dataengine/FEATUREINFO.h"
#include "platform/dataengine/FILEHANDLE.h"

// The data engine: one store of terrain, imagery, scene and feature data that
// a viewer window reads through. Callers hold a Kelvoran* and never know the
// backend; the embedded SQLite store (OpenKelvoran with a file path) is the
// default, a server backend can follow behind the same interface.
//
// Every operation may be called from any thread at once (loader threads, the
// render thread and the host thread share one engine object). The records
// returned by the register operations belong to the engine and stay valid
// until the engine is destroyed.

namespace kelvoran {

// Result codes of the register operations. They are 32-bit codes carried in
// a long: test them with IsFailure, never with "< 0" (a long is 64 bits here,
// so 0x800403E8 is positive).
inline constexpr long kOk = 0;
inline constexpr long kNothingToRead = 0x800403E8L;    // missing or unreadable store
inline constexpr long kResourceNotFound = 0x800403E9L; // no such layer
inline constexpr long kWrongPassword = 0x800403EAL;
inline constexpr long kUnsupportedVersion = 0x800403EBL;
inline constexpr long kAlreadyOpen = 0x800403EDL; // registered before: same record
inline constexpr long kEmptyPath = 0x800403EEL;
inline constexpr long kCannotWrite = 0x800403EFL;

// True for a failure code (the high bit of its 32 bits set).
inline bool IsFailure(long code) {
    return static_cast<int32_t>(static_cast<uint32_t>(code)) < 0;
}

// The name the terrain of a terrain store (a file orbelune-terrain wrote) is
// registered under: the file's own name, so a host that opens the file knows
// what to ask for.
std::wstring TerrainLayerName(const std::wstring &storePath);

// Every operation, for the fault hooks.
enum class Operation : uint8_t {
    GetFile,
    GetTexture,
    GetModel,
    GetAnimation,
    GetSpatialIndex,
    GetFeatureData,
    GetTerrain,
    RegisterTerrainLayer,
    RegisterImageryLayer,
    GetImageryData,
    UpdateImageryData,
    RegisterSceneLayer,
    UnregisterSceneLayer,
    RegisterFeatureLayer,
    UnregisterFeatureLayer,
    Count
};

// What a fault hook does to the next calls of one operation.
enum class Fault : uint8_t {
    None,
    Fail,  // the operation answers failure without touching the store
    Throw, // the operation throws std::runtime_error
    Delay, // the operation sleeps, then runs normally
};

} // namespace kelvoran

// Where a terrain's heights lie: degrees, west < east, south < north.
struct TerrainExtent {
    double west = 0.0;
    double north = 0.0;
    double east = 0.0;
    double south = 0.0;
};

// The answer to a terrain registration. The availability blob (int32 1001,
// then kind-1 elevation and kind-2 imagery range sections, then a 0 byte)
// belongs to the engine.
struct TERRAININFO {
    int32_t layerId = 0;
    const uint8_t *regionData = nullptr;
    uint32_t regionSize = 0;
    // False for a terrain written before stores kept extents (or without
    // one): `extent` is then all zero.
    bool hasExtent = false;
    TerrainExtent extent;
    std::wstring path;
    std::vector<uint8_t> region; // storage behind regionData
};

// The answer to an imagery-cache registration: the same key gives the same
// id, also after the store was closed and opened again.
struct IMAGERYINFO {
    int32_t layerId = 0;
    std::wstring key;
};

// The answer to a scene-layer registration.
struct SCENEINFO {
    uint32_t sceneId = 0;
    // The scene GUID: 36 characters, zero-terminated.
    wchar_t guid[37] = {};
    // The scene centre in the scene's coordinate system.
    double centerX = 0.0;
    double centerY = 0.0;
    std::wstring wkt;
};

class Kelvoran {
public:
    virtual ~Kelvoran() = default;
    Kelvoran(const Kelvoran &) = delete;
    Kelvoran &operator=(const Kelvoran &) = delete;

    // Blobs. True when the handle holds the answer (possibly empty).
    // The start-up packages "ui", "poi" and "action" (zip archives).
    virtual bool getFile(FILEHANDLE &handle, const char *name) = 0;
    // Texture blobs: byte 1 the kind (1 zlib DDS, 2 compressed image),
    // int32 size at 2, payload from 6.
    virtual bool getTexture(FILEHANDLE &handle, uint64_t id) = 0;
    virtual bool getModel(FILEHANDLE &handle, uint64_t id) = 0;
    virtual bool getAnimation(FILEHANDLE &handle, uint64_t id) = 0;
    // The id is scene id << 32 | node id.
    virtual bool getSpatialIndex(FILEHANDLE &handle, uint64_t id) = 0;
    // One feature-block record of a served feature layer.
    virtual bool getFeatureData(FILEHANDLE &handle, uint64_t blockId, int layerId) = 0;
    // One terrain tile package.
    virtual bool getTerrain(FILEHANDLE &handle, int layerId, int root, int x, int y, int level) = 0;

    // Layers. A null record means failure, with the code in `result`.
    virtual TERRAININFO *registerTerrainLayer(const std::wstring &path,
                                              const std::wstring &password, long &result) = 0;
    virtual IMAGERYINFO *registerImageryLayer(const std::wstring &key, long &result) = 0;
    // One cached imagery tile: read it, or store the handle's bytes.
    virtual bool getImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                                int y) = 0;
    virtual bool updateImageryData(FILEHANDLE &handle, int layerId, int root, int level, int x,
                                   int y) = 0;
    virtual SCENEINFO *registerSceneLayer(const std::wstring &layerInfo,
                                          const std::wstring &password, long &result) = 0;
    virtual bool unregisterSceneLayer(uint32_t sceneId) = 0;
    // The connection string has the form service@server:port.
    virtual FEATUREINFO *registerFeatureLayer(const std::wstring &layerInfo,
                                              const std::wstring &password, long &result) = 0;
    virtual bool unregisterFeatureLayer(uint32_t layerId) = 0;

    // The feature web service's exchanges (the handle carries the request
    // fields and receives the reply). A backend without the service answers
    // false.
    virtual bool getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                                       const std::wstring &serviceName) = 0;
    virtual bool getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                                     const std::wstring &where, const std::wstring &srsWkt,
                                     const std::wstring &geometryWkt,
                                     const std::wstring &fields) = 0;
    virtual bool setFeatureLayerData(FILEHANDLE &handle) = 0;
    // Frees the reply the handle holds.
    virtual bool CloseHandle(FILEHANDLE &handle) = 0;

    // Test hooks: the next `count` calls of the operation (every call for a
    // negative count) get the fault; Delay sleeps `delay` first.
    void InjectFault(kelvoran::Operation operation, kelvoran::Fault fault, int count = -1,
                     std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    void ClearFaults();

protected:
    Kelvoran() = default;
    // Called first by every operation of a backend: false when the operation
    // has to answer failure now; throws or sleeps as injected.
    bool PassFaultHook(kelvoran::Operation operation);

private:
    struct FaultSlot {
        kelvoran::Fault fault = kelvoran::Fault::None;
        int remaining = 0;
        std::chrono::milliseconds delay{0};
    };
    std::atomic<bool> m_anyFault{false};
    std::mutex m_faultMutex;
    std::array<FaultSlot, size_t(kelvoran::Operation::Count)> m_faults{};
};

// How a store is opened.
struct KelvoranOpenOptions {
    // Creates an empty store when the file does not exist.
    bool create = false;
    // Creates the store as a new file only: an existing file, or a link at
    // the path, is refused with kCannotWrite (a store is never laid out in
    // another program's database).
    bool createNew = false;
    // Refuses every write (the tool's inspection, a viewer on a shared store).
    bool readOnly = false;
};

// Opens the store at `location` (a file path: the embedded SQLite store).
// Null on failure with the code in `result`: kNothingToRead for a missing or
// damaged store, kUnsupportedVersion for a store of a newer layout, kEmptyPath
// for an empty location.
std::unique_ptr<Kelvoran> OpenKelvoran(const std::wstring &location,
                                       const KelvoranOpenOptions &options, long &result);
