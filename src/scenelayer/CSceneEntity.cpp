#include "scenelayer/CSceneEntity.h"

namespace {

std::atomic<int32_t> g_liveEntities{0};

} // namespace

CSceneEntity::CSceneEntity(CSceneLayer *layer) : m_layer(layer) {
    ++g_liveEntities;
}

CSceneEntity::~CSceneEntity() {
    --g_liveEntities;
}

int32_t CSceneEntity::LiveCount() {
    return g_liveEntities.load();
}
