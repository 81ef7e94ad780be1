/*
 * Remembers which block each feature was written into and hands the OGR layer back on release.
 * NoteLoaded makes the entry that IsLoaded looks up, and ForgetBlock removes a block's entries so
 * that its features count as unwritten again.
 */
#include "FeatureLayer/LocalLayerSource.h"

#include "FeatureClass/FeatureSource.h"
#include "core/CLockable.h"

LocalLayerSource::~LocalLayerSource() {
    Release();
}

void LocalLayerSource::ClearLoaded() {
    ScopedLock lock(&m_lock);
    m_loadedFeatures.clear();
}

void LocalLayerSource::Release() {
    ScopedLock lock(&m_lock);
    m_loadedFeatures.clear();
    if (ogrLayer)
        FeatureSource::ReturnOGRDupLayer(ogrLayer);
    // Cleared so that a second Release, such as the destructor's, does not return the layer twice.
    ogrLayer = nullptr;
}

bool LocalLayerSource::IsLoaded(int64_t featureId) const {
    ScopedLock lock(&m_lock);
    return m_loadedFeatures.count(static_cast<int32_t>(featureId)) != 0;
}

void LocalLayerSource::NoteLoaded(int64_t blockId, int64_t featureId) {
    ScopedLock lock(&m_lock);
    m_loadedFeatures[static_cast<int32_t>(featureId)] = static_cast<int32_t>(blockId);
}

void LocalLayerSource::ForgetBlock(int64_t blockId) {
    ScopedLock lock(&m_lock);
    const auto block = static_cast<int32_t>(blockId);
    for (auto it = m_loadedFeatures.begin(); it != m_loadedFeatures.end();)
        it = it->second == block ? m_loadedFeatures.erase(it) : std::next(it);
}

std::pair<int64_t, int64_t> LocalLayerSource::BlockCell(int64_t blockId) const {
    ScopedLock lock(&m_lock);
    // Without rows the division below would be by zero.
    if (rows <= 0)
        return {0, 0};
    // With 4 rows, block 11 is column 2, row 3.
    return {blockId / rows, blockId % rows};
}
