#pragma once

#include "platform/dataengine/Kelvoran.h"

// A data engine that hands every call to another engine, its target. A
// subclass overrides the calls it answers itself or sends elsewhere (the
// host's terrain store, a test double's packages in memory). Without a
// target every call fails as an empty store's does: false, or no record with
// kNothingToRead. The target stays the caller's; its fault hooks, not this
// object's, decide how the forwarded calls go.
class ForwardingKelvoran : public Kelvoran {
public:
    explicit ForwardingKelvoran(Kelvoran *target) : m_target(target) {}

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
    bool getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                               const std::wstring &serviceName) override;
    bool getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                             const std::wstring &where, const std::wstring &srsWkt,
                             const std::wstring &geometryWkt, const std::wstring &fields) override;
    bool setFeatureLayerData(FILEHANDLE &handle) override;
    bool CloseHandle(FILEHANDLE &handle) override;

protected:
    Kelvoran *Target() const { return m_target; }

    // What a record-returning call answers when there is no store to ask.
    template <class Record> static Record *Missing(long &result) {
        result = kelvoran::kNothingToRead;
        return nullptr;
    }

private:
    Kelvoran *const m_target;
};
