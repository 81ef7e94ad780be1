#include "FeatureTestSupport.h"

#include "FeatureClass/DataEngineAccess.h"
#include "platform/dataengine/FILEHANDLE.h"
#include "platform/dataengine/FeatureServiceExchange.h"

namespace test {

FEATUREINFO *FakeDataEngine::registerFeatureLayer(const std::wstring &layerInfo,
                                                  const std::wstring &password, long &result) {
    ++registrations;
    lastLayerInfo = layerInfo;
    lastPassword = password;
    result = resultCode;
    return refuse ? nullptr : &record;
}

bool ServiceEngine::getFeatureLayerDefine(FILEHANDLE &handle, const std::wstring &path,
                                          const std::wstring &name) {
    return featureexchange::GetDefinition(handle, path, name);
}

bool ServiceEngine::getFeatureLayerData(FILEHANDLE &handle, const std::wstring &query,
                                        const std::wstring &where, const std::wstring &srs,
                                        const std::wstring &geometry, const std::wstring &fields) {
    return featureexchange::GetPage(handle, query, where, srs, geometry, fields);
}

bool ServiceEngine::setFeatureLayerData(FILEHANDLE &handle) {
    extraHeaders.push_back(handle.extraHeader);
    bodies.emplace_back(reinterpret_cast<const char *>(handle.requestBody),
                        handle.requestBodyLength);
    return featureexchange::SubmitEdits(handle);
}

bool ServiceEngine::CloseHandle(FILEHANDLE &handle) {
    handle.init();
    return true;
}

namespace {
Kelvoran *g_engine = nullptr;
} // namespace

ScopedDataEngine::ScopedDataEngine(Kelvoran *engine) {
    g_engine = engine;
    DataEngineAccess::SetLookup([] { return g_engine; });
}

ScopedDataEngine::~ScopedDataEngine() {
    DataEngineAccess::SetLookup(nullptr);
    g_engine = nullptr;
}

} // namespace test
