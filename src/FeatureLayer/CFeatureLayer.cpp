#include "FeatureLayer/CFeatureLayer.h"

#include <cstdio>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/FeatureBlockLoader.h"
#include "FeatureLayer/FeatureLayerSourceParser.h"
#include "FeatureLayer/LocalLayerSource.h"
#include "platform/dataengine/FEATUREINFO.h"
#include "FeatureLayer/StyleXmlReader.h"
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

CFeatureLayer::~CFeatureLayer() {
    // No block of the layer is being built meanwhile.
    ScopedLock build(&FeatureBuildLock());
    m_blocks.clear();
    m_localSource.reset();
    if (m_layerInfo && m_layerInfo->sourceKind == 0)
        FeatureLayerSourceParser::Instance().ReleaseSource(m_layerInfo->layerInfo,
                                                           m_layerInfo->wkt);
}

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
    if (!m_gridCells.empty() && !m_gridCells.count(static_cast<int64_t>(blockId)))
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
    if (m_localSource)
        m_localSource->ForgetBlock(blockId);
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

void CFeatureLayer::SetLocalSource(std::unique_ptr<LocalLayerSource> source) {
    m_localSource = std::move(source);
}

void CFeatureLayer::SetBlockGrid(const std::vector<CFeatureBlockLinker> &cells) {
    ScopedLock lock(&m_blockLock);
    m_gridCells.clear();
    m_blockStates.clear();
    for (const CFeatureBlockLinker &cell : cells) {
        m_gridCells.emplace(cell.blockId, cell);
        m_blockStates[static_cast<uint64_t>(cell.blockId)] = kBlockNotRequested;
    }
}

bool CFeatureLayer::FindBlockCell(int64_t blockId, CFeatureBlockLinker &cell) const {
    ScopedLock lock(&m_blockLock);
    const auto found = m_gridCells.find(blockId);
    if (found == m_gridCells.end())
        return false;
    cell = found->second;
    return true;
}

size_t CFeatureLayer::GetBlockCount() const {
    ScopedLock lock(&m_blockLock);
    return m_gridCells.size();
}

bool CFeatureLayer::SetStyleXML(const wchar_t *text) {
    ScopedLock build(&FeatureBuildLock());
    ScopedLock lock(*this);
    m_styleXML = text ? text : L"";
    m_layerStyle.reset();
    std::unique_ptr<CFeatureStyle> style = ParseStyleXML(m_styleXML);
    if (!style)
        return false;
    {
        ScopedLock blocks(&m_blockLock);
        for (auto &[id, cell] : m_gridCells) {
            cell.loadState = kBlockNotRequested;
            cell.nearDistance = 0.0;
            cell.farDistance = 1e16;
            const double length = cell.worldCenter.Length();
            if (length > 0.0)
                cell.worldCenter = cell.worldCenter * (cell.centerRadius / length);
            m_blockStates[static_cast<uint64_t>(id)] = kBlockNotRequested;
        }
    }
    if (m_localSource)
        m_localSource->ClearLoaded();
    m_altitudeMode = static_cast<uint8_t>(style->m_eAltitudeMode & 0xFF);
    m_order = style->m_nAltitudeOrder;
    m_layerStyle = std::move(style);
    return true;
}

std::wstring CFeatureLayer::GetStyleXML() const {
    ScopedLock lock(*this);
    return m_styleXML;
}
