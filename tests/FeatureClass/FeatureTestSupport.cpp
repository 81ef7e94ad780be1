#include "FeatureTestSupport.h"

#include "FeatureClass/DataEngineAccess.h"

namespace test {

FEATUREINFO *FakeDataEngine::registerFeatureLayer(const std::wstring &layerInfo,
                                                  const std::wstring &password, long &result) {
    ++registrations;
    lastLayerInfo = layerInfo;
    lastPassword = password;
    result = resultCode;
    return refuse ? nullptr : &record;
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
