/*
 * Holds the tiles a scene's imagery layers delivered and the keys of tiles they could not deliver,
 * in two pools with a lock each. SetUp must succeed before anything can be stored. A reader asks
 * FindLocked first; on a miss it fills the working buffer and passes the pixels to StoreLocked.
 * Both calls return a slot whose lock is already entered, and the reader leaves it when done.
 */
#include "terrain/CImageryLayerDataCache.h"

#include <new>

#include "core/CLockable.h"

void CImageryLayerDataCache::SetUp() {
    {
        ScopedLock lock(&m_cacheLock);
        // The pool's capacity doubles as the set-up mark, so a repeated call keeps the cached
        // tiles.
        if (m_tiles.Capacity() != 0)
            return;
        bool ready = m_tiles.Init(kTileSlots);
        m_working.reset(new (std::nothrow) SImageryLayerData);
        ready = ready && m_working;
        try {
            for (uint32_t i = 0; ready && i < m_tiles.Capacity(); ++i)
                m_tiles.SlotAt(i).pixels.resize(kTileBytes);
            if (ready)
                m_working->pixels.assign(kTileBytes, 0);
        } catch (const std::bad_alloc &) {
            ready = false;
        }
        if (!ready) {
            // Half a cache is no cache: IsSetUp stays false.
            m_tiles.Free();
            m_working.reset();
            return;
        }
    }
    // The cache lock was left with the block above, so the two locks are not held together.
    ScopedLock lock(&m_missingLock);
    if (m_missing.Capacity() == 0)
        m_missing.Init(kMissingCapacity);
}

void CImageryLayerDataCache::Empty() {
    {
        ScopedLock lock(&m_cacheLock);
        m_tiles.Clear();
    }
    ScopedLock lock(&m_missingLock);
    m_missing.Clear();
}

void CImageryLayerDataCache::Free() {
    {
        ScopedLock lock(&m_cacheLock);
        m_tiles.Free();
        m_working.reset();
    }
    ScopedLock lock(&m_missingLock);
    m_missing.Free();
}

bool CImageryLayerDataCache::IsSetUp() const {
    ScopedLock lock(&m_cacheLock);
    return m_tiles.Capacity() != 0;
}

bool CImageryLayerDataCache::IsMissing(const Key &key) {
    ScopedLock lock(&m_missingLock);
    return m_missing.Contains(key);
}

void CImageryLayerDataCache::AddMissing(const Key &key) {
    ScopedLock lock(&m_missingLock);
    m_missing.Insert(key);
}

// The slot's lock is entered under the cache lock, so StoreLocked cannot overwrite the slot
// between lookup and locking.
CImageryLayerDataCache::SImageryLayerData *CImageryLayerDataCache::FindLocked(const Key &key) {
    ScopedLock lock(&m_cacheLock);
    SImageryLayerData *data = m_tiles.Find(key);
    if (data)
        data->lock.Enter();
    return data;
}

CImageryLayerDataCache::SImageryLayerData *
CImageryLayerDataCache::StoreLocked(const Key &key, const uint8_t *pixels) {
    ScopedLock lock(&m_cacheLock);
    const auto inserted = m_tiles.Insert(key);
    if (!inserted.slot)
        return nullptr;
    // A reader of the slot's old tile finishes before it is overwritten.
    inserted.slot->lock.Enter();
    // Another thread may have stored the key since the caller's miss; its pixels then stay.
    if (inserted.isNew)
        std::memcpy(inserted.slot->pixels.data(), pixels, kTileBytes);
    return inserted.slot;
}

size_t CImageryLayerDataCache::CachedCount() const {
    ScopedLock lock(&m_cacheLock);
    return m_tiles.Size();
}

size_t CImageryLayerDataCache::MissingCount() const {
    ScopedLock lock(&m_missingLock);
    return m_missing.Size();
}
