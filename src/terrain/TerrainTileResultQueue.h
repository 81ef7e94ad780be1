#pragma once

#include <atomic>
#include <cstdint>
#include <memory>

#include "platform/sync/CriticalSection.h"
#include "platform/sync/Event.h"

class CTerrainLodEngine;

// One finished tile as the loader hands it over. States: 0 not requested,
// 1 requested but no data, 2 data present.
struct TerrainTileResult {
    int64_t tileId = 0;
    const uint8_t *image = nullptr; // into the image store, or null
    const float *heights = nullptr; // into the heights store, or null
    uint8_t imageState = 0;
    uint8_t heightsState = 0;
    uint8_t overlay = 0; // the image carries rasterised overlay drawables
};

// The bounded hand-over of finished tiles from the terrain loader thread to
// the render thread. Slots are allocated once; the producer blocks while a
// store it needs is full, so it can never run ahead of the render thread by
// more than one queue's worth. The render thread applies everything pushed
// at the start of its next frame.
//
// One producer, one consumer. The producer waits on the events outside the
// lock; the result queue's lock is taken before the engine's node lock.
class TerrainTileResultQueue {
public:
    static constexpr int kImageSlots = 20;
    static constexpr int kHeightSlots = 60;
    static constexpr int kRecordSlots = 300;
    static constexpr size_t kImageBytes = 256 * 256 * 4;
    static constexpr int kGridSamples = 17 * 17;
    static constexpr int kStateNone = 0;
    static constexpr int kStateNoData = 1;
    static constexpr int kStateData = 2;

    TerrainTileResultQueue();
    ~TerrainTileResultQueue();
    TerrainTileResultQueue(const TerrainTileResultQueue &) = delete;
    TerrainTileResultQueue &operator=(const TerrainTileResultQueue &) = delete;

    // Render thread: allocates the three stores (a failed one stays null:
    // Push then hands that half over as "no data", or stores nothing without
    // records) and signals the three events.
    void Allocate();
    // Terrain loader thread: blocks until the stores it needs have room,
    // then stores the result, unless the running flag dropped meanwhile.
    // False when nothing was stored (not running, no record store, or woken
    // by WakeAll while the stores were full).
    bool Push(int64_t tileId, uint8_t wantsImage, uint8_t wantsHeights, const uint8_t *image,
              const float *heights, uint8_t overlay);
    // Render thread, under the engine lock: applies every stored result to
    // the tiles still in the mesh, then empties the queue.
    void ApplyAll(CTerrainLodEngine &engine);
    // Render thread (reset, destroy): wakes a producer blocked in Push.
    void WakeAll();
    // Drops pending results; stores and events stay.
    void Discard();
    void Free();

    // The flag Push consults after its wait (the process's running flag,
    // set by the scene); null: always running.
    void SetRunningFlag(const std::atomic<bool> *flag) { m_running.store(flag); }
    // Results stored and not yet applied (tests).
    int PendingRecords() const;
    // A copy of a stored result, in push order; a blank one outside them (tests).
    TerrainTileResult PendingRecord(int index) const;

private:
    bool IsRunning() const;

    std::unique_ptr<uint8_t[]> m_images;
    std::unique_ptr<float[]> m_heights;
    std::unique_ptr<TerrainTileResult[]> m_records;
    int32_t m_lastImage = -1;
    int32_t m_lastHeights = -1;
    int32_t m_lastRecord = -1;
    mutable platform::CriticalSection m_lock;
    platform::Event m_recordsEvent{true, true};
    platform::Event m_imagesEvent{true, true};
    platform::Event m_heightsEvent{true, true};
    std::atomic<const std::atomic<bool> *> m_running{nullptr};
};
