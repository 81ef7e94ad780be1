#pragma once

#include <filesystem>
#include <map>
#include <optional>
#include <string>

#include "platform/dataengine/Kelvoran.h"
#include "support/PointsDataset.h"

namespace test {

// The private server of the test run (scripts/pgtest.sh); none when it is
// not running because the server programs are missing.
inline std::optional<std::map<std::string, std::string>> PostgresFixture() {
    return ReadPostgresFixture(ORBELUNE_PGTEST_STATE);
}

// A data engine that answers layer registrations from a record of its own,
// counts them, and fails every other call.
class FakeDataEngine : public Kelvoran {
public:
    FEATUREINFO record;
    long resultCode = 0;
    bool refuse = false;
    int registrations = 0;

    bool getFile(FILEHANDLE &, const char *) override { return false; }
    bool getTexture(FILEHANDLE &, uint64_t) override { return false; }
    bool getModel(FILEHANDLE &, uint64_t) override { return false; }
    bool getAnimation(FILEHANDLE &, uint64_t) override { return false; }
    bool getSpatialIndex(FILEHANDLE &, uint64_t) override { return false; }
    bool getFeatureData(FILEHANDLE &, uint64_t, int) override { return false; }
    bool getTerrain(FILEHANDLE &, int, int, int, int, int) override { return false; }
    TERRAININFO *registerTerrainLayer(const std::wstring &, const std::wstring &, long &) override {
        return nullptr;
    }
    IMAGERYINFO *registerImageryLayer(const std::wstring &, long &) override { return nullptr; }
    bool getImageryData(FILEHANDLE &, int, int, int, int, int) override { return false; }
    bool updateImageryData(FILEHANDLE &, int, int, int, int, int) override { return false; }
    SCENEINFO *registerSceneLayer(const std::wstring &, const std::wstring &, long &) override {
        return nullptr;
    }
    bool unregisterSceneLayer(uint32_t) override { return false; }
    FEATUREINFO *registerFeatureLayer(const std::wstring &layerInfo, const std::wstring &password,
                                      long &result) override;
    bool unregisterFeatureLayer(uint32_t) override { return false; }
    bool getFeatureLayerDefine(FILEHANDLE &, const std::wstring &, const std::wstring &) override {
        return false;
    }
    bool getFeatureLayerData(FILEHANDLE &, const std::wstring &, const std::wstring &,
                             const std::wstring &, const std::wstring &,
                             const std::wstring &) override {
        return false;
    }
    bool setFeatureLayerData(FILEHANDLE &) override { return false; }
    bool CloseHandle(FILEHANDLE &) override { return false; }

    std::wstring lastLayerInfo;
    std::wstring lastPassword;
};

// Installs the engine as the current window's for the object's life.
class ScopedDataEngine {
public:
    explicit ScopedDataEngine(Kelvoran *engine);
    ~ScopedDataEngine();
    ScopedDataEngine(const ScopedDataEngine &) = delete;
    ScopedDataEngine &operator=(const ScopedDataEngine &) = delete;
};

} // namespace test
