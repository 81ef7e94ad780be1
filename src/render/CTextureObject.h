#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "core/CLockable.h"
#include "render/StagingPool.h"
#include "scene/ManagedObject.h"

class CTextureManager;
class TextureID;

// One shared texture of the cache, addressed by a data-engine id, by a file
// name or anonymous, and referenced by handles. Its queue link puts it into
// the manager's upload queue while it holds staged pixels. The object lock
// (CLockable) guards the GL name and the staging buffer.
class CTextureObject : public CLockable, public VisitPriorityNode {
public:
    enum class Registration : uint8_t { None, ById, ByName, Anonymous };

    CTextureObject(CTextureManager &manager, uint64_t id, std::wstring name, bool pinned,
                   Registration registration);
    ~CTextureObject() override;
    CTextureObject(const CTextureObject &) = delete;
    CTextureObject &operator=(const CTextureObject &) = delete;

    void AddRef();
    // Drops a reference; the last one gives the GL name back, takes the
    // object out of the manager and deletes it.
    void Release();

    // Copies the pixels into a staging buffer and queues the object for the
    // next upload pass: true and state 3. No free buffer: false and state 1
    // (try again later). Data that cannot make a texture (size beyond the
    // key, unknown format, fewer bytes than the size needs, more than a
    // tile buffer holds for a tile texture): false and state 4.
    bool Stage(uint32_t key, const uint8_t *data, int length);
    // Drops staged pixels and gives the GL name back; the state stays.
    void ReleaseTexID();
    // Binds the GL name (texture 0 when there is none) and returns the state,
    // or 0 without a name. Render thread.
    uint8_t Bind();

    uint64_t GetID() const { return m_id; }
    const std::wstring &GetName() const { return m_name; }
    bool IsPinned() const { return m_pinned; }
    // Read and written directly by the texture loader (1 to 2, 4 on bad data).
    uint8_t GetState() const { return m_state.load(); }
    void SetState(uint8_t state) { m_state.store(state); }
    int GetType() const { return m_type.load(); }
    void SetType(int type) { m_type.store(type); }
    // Key of the attached GL name, 0 without one.
    uint32_t GetAttachedKey() const;
    bool HasTexID() const;
    int GetReferenceCount() const;

private:
    friend class CTextureManager;
    // Render thread, manager lock held: uploads staged pixels. False when no
    // GL name could be had.
    bool Upload();
    // The GL name went to another object (or the cache was cleared).
    void Reset();
    void DropStaging();

    CTextureManager &m_manager;
    int m_referenceCount = 1;
    std::atomic<uint8_t> m_state;
    const bool m_pinned;
    std::atomic<int> m_type{0};
    const uint64_t m_id;
    const std::wstring m_name;
    Registration m_registration;
    TextureID *m_texId = nullptr;
    std::unique_ptr<StagingBuffer> m_staging;
};
