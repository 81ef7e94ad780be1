#pragma once

#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "core/CLockable.h"
#include "core/Export.h"
#include "render/StagingPool.h"
#include "scene/VisitPriorityQueue.h"

class CTextureObject;
class TextureID;

// The one owner of GPU textures: shared texture objects by id, by name and
// anonymous; GL names recycled by key; the staging pool loader threads copy
// pixels into; and the upload queue the render thread drains after each
// frame. Lock order: manager lock, handle lock, object lock, staging lock,
// then a VisitPriorityQueue lock.
class ORBELUNE_API CTextureManager : public CLockable {
public:
    static CTextureManager &Instance();

    CTextureManager();
    // Frees the bookkeeping only: no GL call, no context may be current.
    ~CTextureManager();
    CTextureManager(const CTextureManager &) = delete;
    CTextureManager &operator=(const CTextureManager &) = delete;

    // The object registered under the id (one more reference), or a new one
    // in state 1 with one reference; an existing object keeps its own pinned
    // flag. Null when no object could be made.
    CTextureObject *CreateObject(uint64_t id, bool pinned);
    CTextureObject *CreateNamedObject(const std::wstring &name, bool pinned);
    CTextureObject *CreateAnonymousObject(bool pinned);
    // The registered object with one more reference, or null.
    CTextureObject *FindObject(uint64_t id);
    CTextureObject *FindNamedObject(const std::wstring &name);

    // Fills the staging pool (scene start); nothing when already filled.
    void InitStagingPool();
    // Render thread, after every drawn frame: uploads every object queued
    // when the pass starts, then evicts free names above the thresholds.
    void Update();
    // Scene teardown, render thread: every GL name deleted, every object
    // reset and forgotten (one still referenced by a handle lives on, empty,
    // until its last release), the staging pool freed, the totals 0.
    void Clear();

    // Levels of compressed chains skipped on upload (0, 1 or 2).
    void SetTextureQuality(int quality);
    int GetTextureQuality() const { return m_textureQuality.load(); }
    // Video-memory thresholds in bytes: low, high, maximum. Until set, the
    // process-wide thresholds apply.
    void SetThresholds(uint64_t low, uint64_t high, uint64_t maximum);

    // Read without a lock by the displays and the memory monitor.
    int64_t GetTotalBytes() const { return m_totalBytes.load(); }
    int64_t GetFreeBytes() const { return m_freeBytes.load(); }
    int64_t GetUsedBytes() const { return m_usedBytes.load(); }
    int32_t GetGeneratedCount() const { return m_generated.load(); }
    int32_t GetDeletedCount() const { return m_deleted.load(); }
    int32_t GetStageSuccesses() const { return m_stageSuccesses.load(); }
    int32_t GetStageFailures() const { return m_stageFailures.load(); }
    float GetLoadRatio() const { return m_loadRatio.load(); }

    size_t GetUploadQueueLength() const { return m_uploadQueue.Size(); }
    size_t GetFreeNameCount(uint32_t key) const;
    int GetInUseCount(uint32_t key) const;
    size_t GetObjectCount() const;
    size_t GetFreeStagingBuffers(int classCapacity) const {
        return m_staging.FreeCount(classCapacity);
    }

private:
    friend class CTextureObject;
    struct KeyPool {
        std::deque<TextureID *> free;
        std::unique_ptr<VisitPriorityQueue> inUse;
        int inUseCount = 0;
    };
    struct Thresholds {
        uint64_t low, high, maximum;
    };

    // Object lock held. Takes a buffer, copies and queues the object.
    bool StageBuffer(CTextureObject *object, uint32_t key, const uint8_t *data, int length);
    void CountStage(bool success);
    void ReturnStagingBuffer(std::unique_ptr<StagingBuffer> buffer);
    void LeaveUploadQueue(CTextureObject *object);
    // Manager lock held.
    TextureID *AcquireTextureID(CTextureObject *object, uint32_t key, int size);
    void ReleaseTextureID(TextureID *id);
    void RemoveObject(CTextureObject *object);
    void UploadIntoName(TextureID &id, const uint8_t *data, int length);
    void DeleteFreeName(KeyPool &pool);
    void Evict();
    Thresholds GetThresholds() const;

    std::unordered_map<uint64_t, CTextureObject *> m_byId;
    std::unordered_map<std::wstring, CTextureObject *> m_byName;
    std::unordered_set<CTextureObject *> m_anonymous;
    // Ordered, so eviction walks the keys in a fixed order both ways.
    std::map<uint32_t, KeyPool> m_keys;
    VisitPriorityQueue m_uploadQueue;
    StagingPool m_staging;

    std::atomic<int64_t> m_totalBytes{0};
    std::atomic<int64_t> m_freeBytes{0};
    std::atomic<int64_t> m_usedBytes{0};
    std::atomic<int32_t> m_generated{0};
    std::atomic<int32_t> m_deleted{0};
    std::atomic<int32_t> m_stageSuccesses{0};
    std::atomic<int32_t> m_stageFailures{0};
    std::atomic<float> m_loadRatio{1.0f};
    std::atomic<int> m_textureQuality{0};
    // The share group of the render thread's context during an upload pass
    // (manager lock held).
    uint64_t m_uploadGroup = 0;
    std::atomic<bool> m_thresholdsSet{false};
    std::atomic<uint64_t> m_thresholds[3] = {};
};
