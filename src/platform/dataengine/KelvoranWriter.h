#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "platform/dataengine/Kelvoran.h"

namespace kelvoran {

// The blob tables a writer fills; each is read by one get operation.
enum class BlobTable : uint8_t {
    Texture,      // getTexture
    Model,        // getModel
    Animation,    // getAnimation (routes)
    SpatialIndex, // getSpatialIndex
};

} // namespace kelvoran

// Fills a store: what the store tool and test fixtures write. A batch groups
// many puts into one transaction (an import is all or nothing).
//
// Layer passwords are kept as a salted slow hash; the password itself is
// never stored. An empty password opens the layer without a check.
class KelvoranWriter {
public:
    virtual ~KelvoranWriter() = default;

    virtual bool BeginBatch() = 0;
    virtual bool CommitBatch() = 0;
    virtual void RollbackBatch() = 0;

    // A start-up package (zip archive) under its name.
    virtual bool PutFile(const std::string &name, const uint8_t *data, size_t length) = 0;
    virtual bool PutBlob(kelvoran::BlobTable table, uint64_t id, const uint8_t *data,
                         size_t length) = 0;
    virtual bool PutFeatureData(int layerId, uint64_t blockId, const uint8_t *data,
                                size_t length) = 0;
    virtual bool PutTerrain(int layerId, int root, int x, int y, int level, const uint8_t *data,
                            size_t length) = 0;

    // Layers, under the name the register operation is given. The id is the
    // one the register operation will answer. Replaces a layer of that name.
    // `extent` may be null: the layer then has none.
    virtual long AddTerrainLayer(const std::wstring &path, const std::wstring &password,
                                 const uint8_t *region, size_t regionLength,
                                 const TerrainExtent *extent, int32_t &id) = 0;
    long AddTerrainLayer(const std::wstring &path, const std::wstring &password,
                         const uint8_t *region, size_t regionLength, int32_t &id) {
        return AddTerrainLayer(path, password, region, regionLength, nullptr, id);
    }
    // The record's id field is ignored; the scene id is given out here.
    virtual long AddSceneLayer(const std::wstring &layerInfo, const std::wstring &password,
                               const SCENEINFO &scene, uint32_t &id) = 0;
    // Keeps the record's extent, titles, documents, coordinate system,
    // engine data and server block; csCode becomes the layer's id.
    virtual long AddFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                 const FEATUREINFO &record, int32_t &id) = 0;

    // The text of the last failure (SQLite's message or ours).
    virtual std::string LastError() const = 0;
};

// Opens (or, with options.create, creates) the store at `location` for
// writing. Null on failure with the code in `result`.
std::unique_ptr<KelvoranWriter>
OpenKelvoranWriter(const std::wstring &location, const KelvoranOpenOptions &options, long &result);
