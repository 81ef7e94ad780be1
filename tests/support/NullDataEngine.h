/*
 * Stands in for a data engine where a test needs one but no data. Calls that would fetch, store,
 * unregister or close return false and leave their handle as it was. The register calls return a
 * null record and copy one shared, settable code into `result`. A test derives from it and
 * overrides just the calls its subject makes.
 */
#pragma once

#include "platform/dataengine/Kelvoran.h"

namespace test {

// A data engine that has nothing: every fetch fails and every registration
// answers no record with the result code `registerResult` (0 unless a test
// sets it). Tests override the calls they need.
class NullDataEngine : public Kelvoran {
public:
    // Read at the time of each register call, so a test may change it between calls. The terrain,
    // imagery, scene and feature registrations all report the same value.
    long registerResult = 0;

    NullDataEngine() = default;

    bool getFile(FILEHANDLE &, const char *) override { return false; }
    bool getTexture(FILEHANDLE &, uint64_t) override { return false; }
    bool getModel(FILEHANDLE &, uint64_t) override { return false; }
    bool getAnimation(FILEHANDLE &, uint64_t) override { return false; }
    bool getSpatialIndex(FILEHANDLE &, uint64_t) override { return false; }
    bool getFeatureData(FILEHANDLE &, uint64_t, int) override { return false; }
    bool getTerrain(FILEHANDLE &, int, int, int, int, int) override { return false; }
    TERRAININFO *registerTerrainLayer(const std::wstring &, const std::wstring &,
                                      long &result) override {
        // With the default code 0 the caller sees a zero result together with a null record, so
        // the pointer has to be checked as well as the code.
        result = registerResult;
        return nullptr;
    }
    IMAGERYINFO *registerImageryLayer(const std::wstring &, long &result) override {
        result = registerResult;
        return nullptr;
    }
    bool getImageryData(FILEHANDLE &, int, int, int, int, int) override { return false; }
    // Writing fails just as reading does, so a caller's path for a refused update can be run too.
    bool updateImageryData(FILEHANDLE &, int, int, int, int, int) override { return false; }
    SCENEINFO *registerSceneLayer(const std::wstring &, const std::wstring &,
                                  long &result) override {
        result = registerResult;
        return nullptr;
    }
    bool unregisterSceneLayer(uint32_t) override { return false; }
    FEATUREINFO *registerFeatureLayer(const std::wstring &, const std::wstring &,
                                      long &result) override {
        result = registerResult;
        return nullptr;
    }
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
    // Does nothing to the handle: a subclass whose fetches fill handles gets no release from this
    // call.
    bool CloseHandle(FILEHANDLE &) override { return false; }
};

} // namespace test
