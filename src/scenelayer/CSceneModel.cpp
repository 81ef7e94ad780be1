#include "scenelayer/CSceneModel.h"

#include <atomic>

namespace {

std::atomic<int32_t> g_liveModels{0};
std::atomic<int32_t> g_unloadedModels{0};

} // namespace

CSceneModel::CSceneModel(CSceneLayer *layer, uint64_t id) : m_layer(layer), m_id(id) {
    ++g_liveModels;
}

CSceneModel::~CSceneModel() {
    --g_liveModels;
    ++g_unloadedModels;
}

int32_t CSceneModel::LiveCount() {
    return g_liveModels.load();
}

int32_t CSceneModel::UnloadedCount() {
    return g_unloadedModels.load();
}

CSceneModel *CSceneModel::Create(uint8_t type, CSceneLayer *layer, uint64_t id) {
    switch (type) {
    case kBuilding:
        return new CSceneBuilding(layer, id);
    case kWater:
        return new CSceneWater(layer, id);
    case kBillboard:
        return new CSceneBillboard(layer, id);
    default:
        return nullptr;
    }
}
