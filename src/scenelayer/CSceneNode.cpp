#include "scenelayer/CSceneNode.h"

#include <algorithm>
#include <atomic>
#include <cfloat>

#include "core/CCoordSystem.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneLayer.h"

namespace {

std::atomic<int32_t> g_liveNodes{0};

} // namespace

CSceneNode::CSceneNode(uint32_t id, CSceneNode *parent, CSceneLayer *layer)
    : m_id(id), m_layer(layer), m_parent(parent), m_radius(FLT_MAX) {
    ++g_liveNodes;
}

CSceneNode::CSceneNode(uint32_t id, const kmt::Vector3D &center, double radius, CSceneNode *parent,
                       CSceneLayer *layer)
    : m_id(id), m_layer(layer), m_parent(parent), m_center(center),
      m_radius(static_cast<float>(radius)) {
    ++g_liveNodes;
}

CSceneNode::~CSceneNode() {
    Release();
    --g_liveNodes;
}

int32_t CSceneNode::LiveCount() {
    return g_liveNodes.load();
}

uint8_t CSceneNode::GetState() const {
    ScopedLock lock(*this);
    return m_state;
}

void CSceneNode::SetState(uint8_t state) {
    ScopedLock lock(*this);
    m_state = state;
}

void CSceneNode::SetCleanup(bool allowed) {
    ScopedLock lock(*this);
    m_cleanupAllowed = allowed;
}

bool CSceneNode::CanCleanUp() {
    ScopedLock lock(*this);
    return m_cleanupAllowed;
}

std::vector<CSceneNode *> CSceneNode::GetChildList() const {
    ScopedLock lock(*this);
    return m_children;
}

std::vector<CSceneEntity *> CSceneNode::GetEntitylist() const {
    ScopedLock lock(*this);
    return m_entities;
}

void CSceneNode::RemoveChild(CSceneNode *child) {
    ScopedLock lock(*this);
    auto found = std::find(m_children.begin(), m_children.end(), child);
    if (found != m_children.end())
        m_children.erase(found);
}

void CSceneNode::Release() {
    ScopedLock lock(*this);
    for (CSceneEntity *entity : m_entities)
        delete entity;
    m_entities.clear();
    for (CSceneNode *child : m_children)
        delete child;
    m_children.clear();
}

void CSceneNode::OnCleanUp() {
    ScopedLock lock(*this);
    if (!m_cleanupAllowed)
        return;
    Release();
    m_cleanupAllowed = false;
    m_state = kNotLoaded;
}

bool CSceneNode::ReadNode(CMemoryStream &stream, SceneNodeMap &nodes, uint8_t version) {
    ScopedLock lock(*this);
    const bool whole = ReadEntities(stream, version) && ReadChildren(stream, nodes);
    if (whole)
        m_state = kLoaded;
    return whole;
}

bool CSceneNode::ReadEntities(CMemoryStream &stream, uint8_t version) {
    int32_t count = 0;
    if (!stream.ReadValue(count) || count < 0)
        return false;
    for (int32_t i = 0; i < count; ++i) {
        if (stream.Remaining() <= 0)
            return false;
        auto *entity = new CSceneEntity(m_layer);
        // The node owns what it read even when the record turns out short.
        m_entities.push_back(entity);
        if (!entity->Read(stream, version))
            return false;
    }
    return true;
}

bool CSceneNode::ReadChildren(CMemoryStream &stream, SceneNodeMap &nodes) {
    int32_t count = 0;
    if (!stream.ReadValue(count) || count < 0)
        return false;
    // A count the data cannot hold is damage, not a reason to allocate.
    if (count > stream.Remaining() / kChildRecordBytes)
        return false;
    const uint32_t sceneId = m_layer ? m_layer->GetSceneID() : 0;
    for (int32_t i = 0; i < count; ++i) {
        double x = 0, y = 0, z = 0, radius = 0;
        uint32_t id = 0;
        stream.ReadValue(x);
        stream.ReadValue(y);
        stream.ReadValue(z);
        stream.ReadValue(radius);
        stream.ReadValue(id);
        kmt::Vector3D center(x, y, z);
        ProjectedToWorld(center, sceneId);
        auto *child = new CSceneNode(id, center, radius, this, m_layer);
        m_children.push_back(child);
        nodes[id] = child;
    }
    return true;
}
