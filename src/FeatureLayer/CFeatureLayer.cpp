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
