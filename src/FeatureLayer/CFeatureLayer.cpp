#include "FeatureLayer/CFeatureLayer.h"

#include <cstdio>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "core/CLockable.h"
#include "scene/NodeVisitor.h"

long CFeatureLayer::accept(NodeVisitor &visitor) {
    return visitor.apply(*this);
}

// Visitors that do not handle this class see it as its base class.
long NodeVisitor::apply(CFeatureLayer &node) {
    return apply(static_cast<CInfoTreeItem &>(node));
}

bool CFeatureLayer::FindPart(const std::string &key, Object *&part) {
    part = nullptr;
    int featureId = 0;
    if (std::sscanf(key.c_str(), "%d", &featureId) != 1)
        return false;
    part = GetGeometryProxy(static_cast<unsigned int>(featureId));
    return true;
}

CFeatureLayer::CFeatureLayer() = default;

CFeatureLayer::~CFeatureLayer() = default;

uint8_t CFeatureLayer::GetBlockState(uint64_t blockId) const {
    ScopedLock lock(&m_blockLock);
    const auto found = m_blockStates.find(blockId);
    return found == m_blockStates.end() ? kBlockUnknown : found->second;
}

void CFeatureLayer::SetBlockState(uint64_t blockId, uint8_t state) {
    ScopedLock lock(&m_blockLock);
    m_blockStates[blockId] = state;
}

bool CFeatureLayer::AddBlock(uint64_t blockId, CFeatureBlock *block) {
    if (!block)
        return false;
    ScopedLock lock(&m_blockLock);
    if (m_blocks.count(blockId))
        return false;
    m_blocks[blockId].reset(block);
    return true;
}

bool CFeatureLayer::HasBlock(uint64_t blockId) const {
    ScopedLock lock(&m_blockLock);
    return m_blocks.count(blockId) != 0;
}

bool CFeatureLayer::RemoveBlock(int64_t blockId) {
    ScopedLock lock(&m_blockLock);
    const auto found = m_blocks.find(static_cast<uint64_t>(blockId));
    if (found == m_blocks.end() || !found->second)
        return false;
    found->second.release();
    m_blocks.erase(found);
    m_blockStates[static_cast<uint64_t>(blockId)] = kBlockNotRequested;
    return true;
}

void CFeatureLayer::SetLayerStyle(std::unique_ptr<CFeatureStyle> style) {
    ScopedLock lock(*this);
    m_layerStyle = std::move(style);
    if (m_layerStyle) {
        m_altitudeMode = static_cast<uint8_t>(m_layerStyle->m_eAltitudeMode & 0xFF);
        m_order = m_layerStyle->m_nAltitudeOrder;
    }
}

void CFeatureLayer::AddGeometry(unsigned featureId, int64_t blockId) {
    ScopedLock lock(&m_geometryLock);
    m_geometryMap[featureId] = blockId;
}

bool CFeatureLayer::FindGeometryBlock(unsigned featureId, int64_t &blockId) const {
    ScopedLock lock(&m_geometryLock);
    const auto found = m_geometryMap.find(featureId);
    if (found == m_geometryMap.end())
        return false;
    blockId = found->second;
    return true;
}

bool CFeatureLayer::IsFocused(unsigned featureId) const {
    ScopedLock lock(*this);
    return m_focusIds.count(featureId) != 0;
}
