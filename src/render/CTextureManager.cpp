/*
 * Shares texture objects among handles and recycles GL texture names among objects. Objects are
 * registered by id, by name or anonymously; their staged pixels wait in an upload queue that
 * Update works through before it trims memory. Names live in one pool per key, so a recycled name
 * already has the right size and format. AcquireTextureID and ReleaseTextureID move names between
 * use and the free list, and the byte counters they keep decide when new names may be made and
 * when Evict deletes free ones.
 */
#include "render/CTextureManager.h"

#include <GL/glew.h>

#include <algorithm>
#include <new>

#include "core/FrameValues.h"
#include "platform/gl/GLWindowPlatform.h"
#include "platform/gl/ShareGroups.h"
#include "render/CTextureObject.h"
#include "render/CompressedTextureFunctions.h"
#include "render/MemoryThresholds.h"
#include "render/TextureFormat.h"
#include "render/TextureID.h"

namespace {

constexpr uint64_t kMiB = 1048576;
// A name not bound for more than this many frames may go to another object.
constexpr uint32_t kTakeOverAge = 5;
// Above the high threshold, free names of a key are deleted while they are
// more than this share of the names in use.
constexpr float kFreeShareAboveHigh = 0.2f;
// Between the low and high thresholds a key keeps this many spare free names.
constexpr size_t kSpareFreeNames = 30;

} // namespace

CTextureManager &CTextureManager::Instance() {
    static CTextureManager manager;
    return manager;
}

CTextureManager::CTextureManager() = default;

// Frees the records only and makes no GL call, since no context need be current when statics are
// destroyed. Clear is the call that deletes the GL names.
CTextureManager::~CTextureManager() {
    for (auto &[key, pool] : m_keys) {
        for (TextureID *id : pool.free)
            delete id;
        pool.inUse.reset();
    }
}

// Finds or makes the object for an id. For an existing one the pinned argument has no effect: the
// first creator decided it.
CTextureObject *CTextureManager::CreateObject(uint64_t id, bool pinned) {
    // CTexture::Create already holds this lock when it calls, so the lock has to be recursive.
    ScopedLock lock(*this);
    auto found = m_byId.find(id);
    if (found != m_byId.end()) {
        found->second->AddRef();
        return found->second;
    }
    auto *object = new (std::nothrow)
        CTextureObject(*this, id, std::wstring(), pinned, CTextureObject::Registration::ById);
    // A new object is returned without AddRef, so its initial count must already stand for the
    // caller.
    if (object)
        m_byId.emplace(id, object);
    return object;
}

CTextureObject *CTextureManager::CreateNamedObject(const std::wstring &name, bool pinned) {
    ScopedLock lock(*this);
    auto found = m_byName.find(name);
    if (found != m_byName.end()) {
        found->second->AddRef();
        return found->second;
    }
    auto *object = new (std::nothrow)
        CTextureObject(*this, 0, name, pinned, CTextureObject::Registration::ByName);
    if (object)
        m_byName.emplace(name, object);
    return object;
}

CTextureObject *CTextureManager::CreateAnonymousObject(bool pinned) {
    ScopedLock lock(*this);
    auto *object = new (std::nothrow)
        CTextureObject(*this, 0, std::wstring(), pinned, CTextureObject::Registration::Anonymous);
    // Nobody can look this object up; the set lets Clear and GetObjectCount reach it.
    if (object)
        m_anonymous.insert(object);
    return object;
}

// Unlike CreateObject it never makes one. The reference is added under the lock, and the caller
// has to release it.
CTextureObject *CTextureManager::FindObject(uint64_t id) {
    ScopedLock lock(*this);
    auto found = m_byId.find(id);
    if (found == m_byId.end())
        return nullptr;
    found->second->AddRef();
    return found->second;
}

CTextureObject *CTextureManager::FindNamedObject(const std::wstring &name) {
    ScopedLock lock(*this);
    auto found = m_byName.find(name);
    if (found == m_byName.end())
        return nullptr;
    found->second->AddRef();
    return found->second;
}

void CTextureManager::RemoveObject(CTextureObject *object) {
    object->DropStaging();
    m_uploadQueue.Remove(object);
    switch (object->m_registration) {
    case CTextureObject::Registration::ById: {
        auto found = m_byId.find(object->m_id);
        // The entry is erased only if it still leads to this object, so another object registered
        // under the same id keeps its place.
        if (found != m_byId.end() && found->second == object)
            m_byId.erase(found);
        break;
    }
    case CTextureObject::Registration::ByName: {
        auto found = m_byName.find(object->m_name);
        if (found != m_byName.end() && found->second == object)
            m_byName.erase(found);
        break;
    }
    case CTextureObject::Registration::Anonymous:
        m_anonymous.erase(object);
        break;
    case CTextureObject::Registration::None:
        break;
    }
    // Marks the object as unregistered, so a repeated call leaves the maps alone.
    object->m_registration = CTextureObject::Registration::None;
}

void CTextureManager::InitStagingPool() {
    m_staging.Fill();
}

// Copies the pixels into a pool buffer and queues the object for Update. The staging lock is taken
// before the object lock. The answer is false, with the object untouched, when the pool yields no
// buffer.
bool CTextureManager::StageBuffer(CTextureObject *object, uint32_t key, const uint8_t *data,
                                  int length) {
    ScopedLock stagingLock(m_staging);
    // Type 1 is TextureType_Tile, which has buffers of its own.
    std::unique_ptr<StagingBuffer> buffer = m_staging.Take(length, object->GetType() == 1);
    if (!buffer)
        return false;
    ScopedLock objectLock(*object);
    buffer->key = key;
    buffer->length = length;
    std::copy(data, data + length, buffer->data.get());
    object->m_staging = std::move(buffer);
    m_uploadQueue.MoveToFront(object);
    return true;
}

// Keeps the share of successful stagings: three successes and one failure give 0.75. One counter
// has just been raised, so the divisor is at least 1.
void CTextureManager::CountStage(bool success) {
    ScopedLock stagingLock(m_staging);
    const int32_t successes = success ? ++m_stageSuccesses : m_stageSuccesses.load();
    const int32_t failures = success ? m_stageFailures.load() : ++m_stageFailures;
    m_loadRatio = float(successes) / float(successes + failures);
}

void CTextureManager::ReturnStagingBuffer(std::unique_ptr<StagingBuffer> buffer) {
    m_staging.Return(std::move(buffer));
}

void CTextureManager::LeaveUploadQueue(CTextureObject *object) {
    ScopedLock stagingLock(m_staging);
    m_uploadQueue.Remove(object);
}

// Must run with a GL context current. The share group is determined first, because the deletions
// and every upload below depend on it.
void CTextureManager::Update() {
    ScopedLock lock(*this);
    LoadCompressedTextureFunctions();
    m_uploadGroup =
        platform::gl::ShareGroupOf(platform::gl::GLWindowPlatform::CurrentContext());
    // Names this group's textures left behind when another group took them
    // over: only a context of this group can delete them.
    for (GLuint name : platform::gl::TakeQueuedTextureDeletions(m_uploadGroup))
        glDeleteTextures(1, &name);
    // Counted once at the start: a pinned object put back by the loop waits for the next call
    // instead of being tried again in this one.
    const size_t queued = m_uploadQueue.Size();
    for (size_t i = 0; i < queued; ++i) {
        CTextureObject *object = nullptr;
        {
            // Held only while popping, so other threads can stage pixels during an upload.
            ScopedLock stagingLock(m_staging);
            object = static_cast<CTextureObject *>(m_uploadQueue.PopOldest());
        }
        // The queue can shrink after it was counted, when objects leave it meanwhile.
        if (!object)
            break;
        // Our own reference: a last release by a handle meanwhile deletes
        // the object only after its upload.
        object->AddRef();
        // A failed upload is queued again for a pinned object only; an unpinned one has to be
        // staged anew.
        if (!object->Upload() && object->IsPinned()) {
            ScopedLock stagingLock(m_staging);
            m_uploadQueue.MoveToFront(object);
        }
        object->Release();
    }
    Evict();
}

// Tries three sources in order of cost: a free name of the key, the name of an object not drawn
// for a while, and a newly generated one below the memory maximum. Null means that none was
// available.
TextureID *CTextureManager::AcquireTextureID(CTextureObject *object, uint32_t key, int size) {
    KeyPool &pool = m_keys[key];
    const uint32_t now = g_frameNumber().load();
    if (!pool.free.empty()) {
        TextureID *id = pool.free.front();
        pool.free.pop_front();
        // The names in this queue are the candidates for a takeover; a name that goes to a pinned
        // object here stays out of it.
        if (!object->IsPinned()) {
            if (!pool.inUse)
                pool.inUse = std::make_unique<VisitPriorityQueue>();
            id->AttachQueue(pool.inUse.get());
        }
        ++pool.inUseCount;
        // The bytes change from free to used while the total stays the same, since the GL memory
        // exists either way.
        m_freeBytes -= id->GetSize();
        m_usedBytes += id->GetSize();
        id->SetOwner(object);
        // A fresh lease: a name handed out now is not taken over before its
        // new owner had a chance to draw it.
        id->Stamp();
        return id;
    }
    // Idle time counts in the frames of the window that drew the name last:
    // every window counts its own frames, so another window's number says
    // nothing about this one's.
    if (TextureID *oldest = pool.inUse ? static_cast<TextureID *>(pool.inUse->Oldest()) : nullptr;
        oldest && oldest->IdleFrames() > kTakeOverAge) {
        TextureID *id = oldest;
        pool.inUse->Remove(id);
        // The old owner is reset before the name passes on; otherwise two objects would hold the
        // same name. The counters stay as they are, because the name remains in use.
        if (CTextureObject *previous = id->GetOwner())
            previous->Reset();
        pool.inUse->MoveToFront(id);
        id->SetOwner(object);
        id->Stamp();
        return id;
    }
    const Thresholds thresholds = GetThresholds();
    // The signed counter is raised to at least 0, as a negative value would turn huge when cast.
    // The new size is not part of the test, so the total may end above the maximum by up to one
    // texture.
    if (uint64_t(std::max<int64_t>(m_totalBytes.load(), 0)) < thresholds.maximum) {
        GLuint name = 0;
        glGenTextures(1, &name);
        // GL never generates the name 0, so this is a failure, and nothing has been counted yet.
        if (name == 0)
            return nullptr;
        ++m_generated;
        auto *id = new TextureID(name, key, size, now);
        id->SetOwner(object);
        if (!object->IsPinned()) {
            if (!pool.inUse)
                pool.inUse = std::make_unique<VisitPriorityQueue>();
            id->AttachQueue(pool.inUse.get());
        }
        ++pool.inUseCount;
        m_totalBytes += size;
        m_usedBytes += size;
        return id;
    }
    // At the maximum: an unpinned object goes back to its owner, which stages
    // it again later.
    if (object->GetState() == kTextureStaged && !object->IsPinned()) {
        object->DropStaging();
        object->SetState(kTextureEmpty);
    }
    return nullptr;
}

// Returns a name to its pool with its GL memory intact, ready for the next object with the same
// key. Joining at the back while Acquire takes from the front reuses the longest-free name first.
void CTextureManager::ReleaseTextureID(TextureID *id) {
    KeyPool &pool = m_keys[id->GetKey()];
    id->DetachQueue();
    if (pool.inUseCount > 0)
        --pool.inUseCount;
    id->SetOwner(nullptr);
    pool.free.push_back(id);
    m_freeBytes += id->GetSize();
    m_usedBytes -= id->GetSize();
}

void CTextureManager::UploadIntoName(TextureID &id, const uint8_t *data, int length) {
    const int64_t generated = id.Upload(data, length, m_textureQuality.load(), m_uploadGroup);
    if (generated > 0) {
        // These extra bytes are recorded on the name as well as in the total, so that
        // DeleteFreeName can subtract exactly what was added.
        id.AddGeneratedBytes(generated);
        m_totalBytes += generated;
    }
}

// The free list must not be empty, and a GL context must be current.
void CTextureManager::DeleteFreeName(KeyPool &pool) {
    TextureID *id = pool.free.front();
    pool.free.pop_front();
    m_totalBytes -= id->GetSize() + id->GetGeneratedBytes();
    m_freeBytes -= id->GetSize();
    const GLuint name = id->GetName();
    glDeleteTextures(1, &name);
    delete id;
    ++m_deleted;
}

// Deletes free names only, never one in use. Above the high threshold it cuts each key's free
// names down to a share of those in use; between low and high it removes at most one name per key
// and call; at or below low it does nothing.
void CTextureManager::Evict() {
    if (m_keys.empty())
        return;
    const Thresholds thresholds = GetThresholds();
    auto total = [this] { return uint64_t(std::max<int64_t>(m_totalBytes.load(), 0)); };
    if (total() > thresholds.high) {
        auto trim = [&](KeyPool &pool) {
            // Counting at least 1 avoids a division by zero and lets an unused key lose all its
            // free names. With 10 names in use, a third free one gives 0.3 and is deleted, while
            // two give 0.2 and stay. Reaching the high threshold ends the loop earlier.
            const float inUse = float(std::max(pool.inUseCount, 1));
            while (!pool.free.empty() && float(pool.free.size()) / inUse > kFreeShareAboveHigh &&
                   total() > thresholds.high)
                DeleteFreeName(pool);
        };
        // Alternate the direction so that no key always goes first.
        if (g_frameNumber().load() % 2 != 0)
            for (auto it = m_keys.begin(); it != m_keys.end(); ++it)
                trim(it->second);
        else
            for (auto it = m_keys.rbegin(); it != m_keys.rend(); ++it)
                trim(it->second);
    } else if (total() > thresholds.low) {
        for (auto &[key, pool] : m_keys)
            if (pool.free.size() > size_t(std::max(pool.inUseCount, 1)) + kSpareFreeNames)
                DeleteFreeName(pool);
    }
}

// Empties the cache and deletes its GL names, so a context must be current. Names in use are
// reached through their objects, free ones through the pools, which is why the objects are handled
// before the maps are cleared.
void CTextureManager::Clear() {
    ScopedLock lock(*this);
    auto forget = [](CTextureObject *object) {
        ScopedLock objectLock(*object);
        object->DropStaging();
        if (TextureID *id = object->m_texId) {
            const GLuint name = id->GetName();
            glDeleteTextures(1, &name);
            delete id;
            object->m_texId = nullptr;
        }
        object->m_state = kTextureEmpty;
        // The maps are about to be cleared, and this keeps the later last release from looking for
        // an entry there.
        object->m_registration = CTextureObject::Registration::None;
    };
    // Objects still referenced by handles live on, empty, until their last
    // release: a handle never points at a deleted object.
    for (auto &[id, object] : m_byId)
        forget(object);
    for (auto &[name, object] : m_byName)
        forget(object);
    for (CTextureObject *object : m_anonymous)
        forget(object);
    m_byId.clear();
    m_byName.clear();
    m_anonymous.clear();
    for (auto &[key, pool] : m_keys) {
        for (TextureID *id : pool.free) {
            const GLuint name = id->GetName();
            glDeleteTextures(1, &name);
            delete id;
        }
        pool.inUse.reset();
    }
    m_keys.clear();
    {
        ScopedLock stagingLock(m_staging);
        // Drained because the objects stay alive but no longer hold staged pixels for Update to
        // upload.
        while (m_uploadQueue.PopOldest()) {
        }
        m_staging.Empty();
    }
    m_totalBytes = 0;
    m_freeBytes = 0;
    m_usedBytes = 0;
}

void CTextureManager::SetTextureQuality(int quality) {
    m_textureQuality = std::clamp(quality, 0, 2);
}

void CTextureManager::SetThresholds(uint64_t low, uint64_t high, uint64_t maximum) {
    m_thresholds[0] = low;
    m_thresholds[1] = high;
    m_thresholds[2] = maximum;
    // Set last, so a reader that sees the flag finds all three values stored.
    m_thresholdsSet = true;
}

// Limits given to SetThresholds are plain bytes; the shared defaults are in MiB and are scaled
// here.
CTextureManager::Thresholds CTextureManager::GetThresholds() const {
    if (m_thresholdsSet.load())
        return {m_thresholds[0].load(), m_thresholds[1].load(), m_thresholds[2].load()};
    return {MemoryThresholds::videoMemory[0].load() * kMiB,
            MemoryThresholds::videoMemory[1].load() * kMiB,
            MemoryThresholds::videoMemory[2].load() * kMiB};
}

size_t CTextureManager::GetFreeNameCount(uint32_t key) const {
    ScopedLock lock(*this);
    // Uses find, because indexing the map would add an empty pool for a key that was merely asked
    // about.
    auto found = m_keys.find(key);
    return found == m_keys.end() ? 0 : found->second.free.size();
}

int CTextureManager::GetInUseCount(uint32_t key) const {
    ScopedLock lock(*this);
    auto found = m_keys.find(key);
    return found == m_keys.end() ? 0 : found->second.inUseCount;
}

size_t CTextureManager::GetObjectCount() const {
    ScopedLock lock(*this);
    // An object is registered in one of the three containers at most, so nothing is counted twice.
    return m_byId.size() + m_byName.size() + m_anonymous.size();
}
