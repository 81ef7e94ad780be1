#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The record that describes the data behind one feature layer: where its
// features come from, its coordinate system, extent, style document and field
// statistics. The data engine returns one for a layer it serves
// (registerFeatureLayer); the local feature sources build one for every
// feature class they open. Holders count themselves in refCount.
//
// The members keep the data engine's order; the server block (serverHost,
// serverPort, serverSpare) is copied as one unit.
struct FEATUREINFO {
    static constexpr size_t kServerHostLength = 200;
    static constexpr size_t kFormatCodeLength = 11;

    // The defaults: served by the data engine (sourceKind 1) on port 8080.
    FEATUREINFO();
    // Frees engineData.
    ~FEATUREINFO();
    // Copies own their copy of engineData.
    FEATUREINFO(const FEATUREINFO &other);
    FEATUREINFO &operator=(const FEATUREINFO &other);

    // Replaces engineData with a copy of the bytes (none for a null or empty
    // block).
    void SetEngineData(const uint8_t *bytes, uint32_t size);
    // The server block of another record, copied as one unit.
    void CopyServerBlock(const FEATUREINFO &other);

    // Code under which the layer's coordinate system is registered; for a
    // served layer also the layer's id in the data engine.
    int32_t csCode = -1;
    std::wstring engineName;
    std::wstring layerTitle;
    // Extent in the layer's native units (degrees when geographic).
    double west = 0.0;
    double north = 0.0;
    double east = 0.0;
    double south = 0.0;
    // The data engine's block-grid definition of a served layer (owned).
    uint8_t *engineData = nullptr;
    uint32_t engineDataSize = 0;
    std::wstring styleXML;
    std::wstring fieldsXML;
    std::wstring engineText;
    std::wstring password;
    // Host of the feature web service, zero-terminated.
    wchar_t serverHost[kServerHostLength] = {};
    int32_t serverPort = 8080;
    int32_t serverSpare = 0;
    // 0 a local OGR layer, 1 served by the data engine.
    int32_t sourceKind = 1;
    uint32_t sourceSpare = 0;
    std::wstring layerInfo;
    std::wstring layerName;
    std::wstring wkt;
    uint8_t formatFlag = 0;
    wchar_t formatCode[kFormatCodeLength] = {L'f', L'c', L'c'};
    int32_t refCount = 0;
    // 1 when extent and points are longitudes and latitudes in degrees.
    uint8_t geographic = 0;
};
