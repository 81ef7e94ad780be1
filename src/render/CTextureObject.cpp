/*
 * Carries one texture from raw pixels to a GL name. Stage has the manager copy pixels into a
 * staging buffer and queue the object; Upload later moves them into a GL name and returns the
 * buffer; Bind uses whatever name is attached. Release and ReleaseTexID take the manager lock
 * before the object lock, since giving a name back needs both.
 */
#include "render/CTextureObject.h"

#include <GL/glew.h>

#include "core/FrameValues.h"
#include "render/CTextureManager.h"
#include "render/TextureFormat.h"
#include "render/TextureID.h"

CTextureObject::CTextureObject(CTextureManager &manager, uint64_t id, std::wstring name,
                               bool pinned, Registration registration)
    : VisitPriorityNode(0), m_manager(manager), m_state(kTextureEmpty), m_pinned(pinned), m_id(id),
      m_name(std::move(name)), m_registration(registration) {}

CTextureObject::~CTextureObject() = default;

void CTextureObject::AddRef() {
    ScopedLock lock(*this);
    ++m_referenceCount;
}

// Both locks cover the step from the last reference to removal from the manager. They end with the
// inner block, because the object's own lock must be released before its memory goes.
void CTextureObject::Release() {
    {
        ScopedLock managerLock(m_manager);
        ScopedLock lock(*this);
        if (--m_referenceCount > 0)
            return;
        if (m_texId) {
            m_manager.ReleaseTextureID(m_texId);
            m_texId = nullptr;
        }
        m_manager.RemoveObject(this);
    }
    delete this;
}

bool CTextureObject::Stage(uint32_t key, const uint8_t *data, int length) {
    ScopedLock lock(*this);
    // Older staged pixels go first, even when the new data is then refused.
    DropStaging();
    const size_t needed =
        TextureDataBytes(TextureKeyWidth(key), TextureKeyHeight(key), TextureKeyFormat(key));
    const bool tile = m_type.load() == 1;
    // The sign test comes before the cast: a length of -1 would become a huge size_t and pass as
    // enough bytes.
    if (!data || needed == 0 || length < 0 || size_t(length) < needed ||
        (tile && length > StagingPool::kTileBufferBytes)) {
        m_state = kTextureFailed;
        return false;
    }
    const bool staged = m_manager.StageBuffer(this, key, data, length);
    m_state = staged ? kTextureStaged : kTextureEmpty;
    m_manager.CountStage(staged);
    return staged;
}

void CTextureObject::ReleaseTexID() {
    ScopedLock managerLock(m_manager);
    ScopedLock lock(*this);
    DropStaging();
    if (m_texId) {
        m_manager.ReleaseTextureID(m_texId);
        m_texId = nullptr;
    }
}

// Stage leaves an attached name alone, so until the new pixels are uploaded the old image is bound
// and state 3 returned.
uint8_t CTextureObject::Bind() {
    ScopedLock lock(*this);
    if (!m_texId) {
        glBindTexture(GL_TEXTURE_2D, 0);
        return 0;
    }
    m_texId->Stamp();
    glBindTexture(GL_TEXTURE_2D, m_texId->GetName());
    return m_state.load();
}

uint32_t CTextureObject::GetAttachedKey() const {
    ScopedLock lock(*this);
    return m_texId ? m_texId->GetKey() : 0;
}

bool CTextureObject::HasTexID() const {
    ScopedLock lock(*this);
    return m_texId != nullptr;
}

int CTextureObject::GetReferenceCount() const {
    ScopedLock lock(*this);
    return m_referenceCount;
}

bool CTextureObject::Upload() {
    ScopedLock lock(*this);
    if (!m_staging)
        return true;
    const uint32_t key = m_staging->key;
    // A name holds one size and format: staged data of another key needs
    // another name, or the upload would read past the staged bytes.
    if (m_texId && m_texId->GetKey() != key) {
        m_manager.ReleaseTextureID(m_texId);
        m_texId = nullptr;
    }
    if (!m_texId) {
        m_texId = m_manager.AcquireTextureID(this, key, m_staging ? m_staging->length : 0);
        if (!m_texId) {
            // Unpinned objects go back to their owner, which stages again
            // later; pinned ones stay queued.
            if (!m_pinned && m_staging) {
                DropStaging();
                m_state = kTextureEmpty;
            }
            return false;
        }
    }
    // The pixel pointer belongs to the staging buffer, so the upload must precede its return.
    m_manager.UploadIntoName(*m_texId, m_staging->data.get(), m_staging->length);
    m_manager.ReturnStagingBuffer(std::move(m_staging));
    m_state = kTextureUploaded;
    return true;
}

// Staged pixels survive, so a later Upload can acquire another name for them.
void CTextureObject::Reset() {
    ScopedLock lock(*this);
    m_texId = nullptr;
    m_state = m_staging ? kTextureStaged : kTextureEmpty;
}

// Needs the object lock. The object leaves the queue before its buffer goes; the state is left to
// the caller.
void CTextureObject::DropStaging() {
    if (!m_staging)
        return;
    m_manager.LeaveUploadQueue(this);
    m_manager.ReturnStagingBuffer(std::move(m_staging));
}
