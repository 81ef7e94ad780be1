/*
 * Passes finished tiles between two threads through three arrays that fill from the front and are
 * emptied together. Push waits until the stores it needs have room, copies pixels and heights into
 * the next slots and adds a record pointing at them; ApplyAll walks the records, then puts the
 * three last-used indices back to -1. An event is reset when a store's last slot is taken and set
 * when the store is emptied. Push waits before entering the lock because the consumer needs that
 * lock to make room.
 */
#include "terrain/TerrainTileResultQueue.h"

#include <cstring>
#include <new>

#include "core/CLockable.h"
#include "terrain/CTerrainLodEngine.h"

TerrainTileResultQueue::TerrainTileResultQueue() = default;
TerrainTileResultQueue::~TerrainTileResultQueue() = default;

void TerrainTileResultQueue::Allocate() {
    {
        ScopedLock lock(&m_lock);
        // Arrays left from an earlier call are kept; nothrow new leaves a null pointer instead of
        // throwing.
        if (!m_images)
            m_images.reset(new (std::nothrow) uint8_t[kImageSlots * kImageBytes]);
        if (!m_heights)
            m_heights.reset(new (std::nothrow) float[kHeightSlots * kGridSamples]);
        if (!m_records)
            m_records.reset(new (std::nothrow) TerrainTileResult[kRecordSlots]);
        m_recordsEvent.Set();
        m_imagesEvent.Set();
        m_heightsEvent.Set();
    }
    ScopedLock lock(&m_lock);
    m_lastImage = m_lastHeights = m_lastRecord = -1;
}

bool TerrainTileResultQueue::IsRunning() const {
    const std::atomic<bool> *flag = m_running.load();
    return !flag || flag->load();
}

bool TerrainTileResultQueue::Push(int64_t tileId, uint8_t wantsImage, uint8_t wantsHeights,
                                  const uint8_t *image, const float *heights, uint8_t overlay) {
    // A wanted half whose pointer is null takes no slot, so it does not wait for room either.
    bool storeImage = wantsImage && image;
    bool storeHeights = wantsHeights && heights;
    m_recordsEvent.Wait();
    if (storeImage)
        m_imagesEvent.Wait();
    if (storeHeights)
        m_heightsEvent.Wait();
    // Tested after the waits because WakeAll sets the events without making room.
    if (!IsRunning())
        return false;

    ScopedLock lock(&m_lock);
    // A store whose allocation failed takes nothing: without records there
    // is no result; without an image or heights store that half is handed
    // over as "no data".
    if (!m_records)
        return false;
    storeImage = storeImage && m_images;
    storeHeights = storeHeights && m_heights;
    // Room was waited for outside the lock; with one producer it is still
    // there, but a wake-up by WakeAll may come while the stores are full.
    if (m_lastRecord + 1 >= kRecordSlots || (storeImage && m_lastImage + 1 >= kImageSlots) ||
        (storeHeights && m_lastHeights + 1 >= kHeightSlots))
        return false;
    TerrainTileResult &record = m_records[++m_lastRecord];
    if (m_lastRecord == kRecordSlots - 1)
        m_recordsEvent.Reset();
    record.tileId = tileId;
    record.overlay = overlay;

    record.image = nullptr;
    record.imageState = wantsImage ? kStateNoData : kStateNone;
    if (storeImage) {
        // Slots lie back to back: index 3 starts at byte 3 * 262144 = 786432.
        uint8_t *slot = m_images.get() + size_t(++m_lastImage) * kImageBytes;
        if (m_lastImage == kImageSlots - 1)
            m_imagesEvent.Reset();
        std::memcpy(slot, image, kImageBytes);
        record.image = slot;
        record.imageState = kStateData;
    }

    record.heights = nullptr;
    record.heightsState = wantsHeights ? kStateNoData : kStateNone;
    if (storeHeights) {
        float *slot = m_heights.get() + size_t(++m_lastHeights) * kGridSamples;
        if (m_lastHeights == kHeightSlots - 1)
            m_heightsEvent.Reset();
        std::memcpy(slot, heights, kGridSamples * sizeof(float));
        record.heights = slot;
        record.heightsState = kStateData;
    }
    return true;
}

void TerrainTileResultQueue::ApplyAll(CTerrainLodEngine &engine) {
    ScopedLock lock(&m_lock);
    // Image and height slots are taken only along with a record, so without records those stores
    // are empty too.
    if (m_lastRecord < 0)
        return;
    for (int32_t i = 0; i <= m_lastRecord; ++i)
        engine.ApplyTileResult(m_records[i]);
    // Push resets an event only on taking the last slot, so only a full store needs its event set.
    // A producer woken here still has to wait for the lock and then finds the indices at -1.
    if (m_lastRecord == kRecordSlots - 1)
        m_recordsEvent.Set();
    if (m_lastImage == kImageSlots - 1)
        m_imagesEvent.Set();
    if (m_lastHeights == kHeightSlots - 1)
        m_heightsEvent.Set();
    m_lastImage = m_lastHeights = m_lastRecord = -1;
}

void TerrainTileResultQueue::WakeAll() {
    m_imagesEvent.Set();
    m_heightsEvent.Set();
    m_recordsEvent.Set();
}

void TerrainTileResultQueue::Discard() {
    ScopedLock lock(&m_lock);
    // The stores are empty again: a producer waiting for room may go on.
    m_lastImage = m_lastHeights = m_lastRecord = -1;
    m_recordsEvent.Set();
    m_imagesEvent.Set();
    m_heightsEvent.Set();
}

void TerrainTileResultQueue::Free() {
    ScopedLock lock(&m_lock);
    m_images.reset();
    m_heights.reset();
    m_records.reset();
    m_lastImage = m_lastHeights = m_lastRecord = -1;
}

int TerrainTileResultQueue::PendingRecords() const {
    ScopedLock lock(&m_lock);
    return m_lastRecord + 1;
}

TerrainTileResult TerrainTileResultQueue::PendingRecord(int index) const {
    ScopedLock lock(&m_lock);
    if (index < 0 || index > m_lastRecord || !m_records)
        return {};
    // The copy's pointers still lead into the stores, whose contents last only until the slots are
    // reused or freed.
    return m_records[index];
}
