#pragma once

#include <cstring>
#include <cwchar>
#include <string>

#include "FeatureClass/CFeatureClass.h"
#include "platform/dataengine/FEATUREINFO.h"

// Feature classes of layers of the feature web service on 127.0.0.1, for the
// tests and the benchmarks (header-only: the benchmarks link no test support
// library).
namespace test {

// The data engine's record of layer `layer` served at 127.0.0.1:`port`, in
// WGS 84.
inline FEATUREINFO ServedLayerRecord(const std::wstring &layer, int port) {
    FEATUREINFO record;
    record.sourceKind = 1;
    record.layerInfo = layer + L"@127.0.0.1:" + std::to_wstring(port);
    record.layerName = layer;
    record.wkt = L"EPSG:4326";
    std::wcscpy(record.serverHost, L"127.0.0.1");
    record.serverPort = port;
    return record;
}

// The code a class of the record raises when it reads the layer's
// definition (0 when it raises none); the class is gone afterwards.
inline long InitCode(FEATUREINFO &record) {
    auto *featureClass = new CFeatureClass(&record);
    long code = 0;
    try {
        featureClass->Init(nullptr);
    } catch (long raised) {
        code = raised;
    }
    featureClass->Release();
    return code;
}

} // namespace test
