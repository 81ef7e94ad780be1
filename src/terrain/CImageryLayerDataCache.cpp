#include "terrain/CImageryLayerDataCache.h"

#include <cstring>

#include "core/CLockable.h"

void CImageryLayerDataCache::SetUp() {
    ScopedLock lock(&m_cacheLock);
    if (!m_slots.empty())
        return;
    m_slots.reserve(kTileSlots);
    for (int32_t i = 0; i < kTileSlots; ++i) {
        m_slots.push_back(std::make_unique<Slot>());
        m_slots.back()->data.pixels.assign(kTileBytes, 0);
        m_recency.push_back(i);
    }
    m_working = std::make_unique<SImageryLayerData>();
    m_working->pixels.assign(kTileBytes, 0);
}

void CImageryLayerDataCache::Empty() {
    {
        ScopedLock lock(&m_cacheLock);
        m_index.clear();
        for (auto &slot : m_slots)
            slot->used = false;
    }
    ScopedLock lock(&m_missingLock);
    m_missing.clear();
    m_missingRecency.clear();
}

void CImageryLayerDataCache::Free() {
    {
        ScopedLock lock(&m_cacheLock);
        m_index.clear();
        m_recency.clear();
        m_slots.clear();
        m_working.reset();
    }
    ScopedLock lock(&m_missingLock);
    m_missing.clear();
    m_missingRecency.clear();
}

bool CImageryLayerDataCache::IsSetUp() const {
    ScopedLock lock(&m_cacheLock);
    return !m_slots.empty();
}

bool CImageryLayerDataCache::IsMissing(const Key &key) {
    ScopedLock lock(&m_missingLock);
    const auto found = m_missing.find(key);
    if (found == m_missing.end())
        return false;
    m_missingRecency.splice(m_missingRecency.end(), m_missingRecency, found->second);
    return true;
}

void CImageryLayerDataCache::AddMissing(const Key &key) {
    ScopedLock lock(&m_missingLock);
    if (m_missing.count(key) != 0)
        return;
    if (static_cast<int32_t>(m_missing.size()) >= kMissingCapacity) {
        m_missing.erase(m_missingRecency.front());
        m_missingRecency.pop_front();
    }
    m_missing.emplace(key, m_missingRecency.insert(m_missingRecency.end(), key));
}

CImageryLayerDataCache::SImageryLayerData *CImageryLayerDataCache::FindLocked(const Key &key) {
    ScopedLock lock(&m_cacheLock);
    const auto found = m_index.find(key);
    if (found == m_index.end())
        return nullptr;
    m_recency.splice(m_recency.end(), m_recency, found->second);
    SImageryLayerData &data = m_slots[*found->second]->data;
    data.lock.Enter();
    return &data;
}

CImageryLayerDataCache::SImageryLayerData *
CImageryLayerDataCache::StoreLocked(const Key &key, const uint8_t *pixels) {
    ScopedLock lock(&m_cacheLock);
    if (m_slots.empty())
        return nullptr;
    if (SImageryLayerData *cached = FindLocked(key))
        return cached;
    const int32_t index = m_recency.front();
    m_recency.splice(m_recency.end(), m_recency, m_recency.begin());
    Slot &slot = *m_slots[index];
    // A reader of the old tile finishes before the slot is overwritten.
    slot.data.lock.Enter();
    if (slot.used)
        m_index.erase(slot.key);
    slot.key = key;
    slot.used = true;
    std::memcpy(slot.data.pixels.data(), pixels, kTileBytes);
    m_index.emplace(key, std::prev(m_recency.end()));
    return &slot.data;
}

size_t CImageryLayerDataCache::CachedCount() const {
    ScopedLock lock(&m_cacheLock);
    return m_index.size();
}

size_t CImageryLayerDataCache::MissingCount() const {
    ScopedLock lock(&m_missingLock);
    return m_missing.size();
}
