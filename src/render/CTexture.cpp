/*
 * Implements a handle that forwards to one shared, reference-counted texture object and does
 * nothing when it is empty. Create receives an object with a reference already counted for the
 * handle, copying adds another, and Release gives it back. Calls that can attach or drop an object
 * through the manager take its lock before the handle's, while queries and staging start with the
 * handle lock alone.
 */
#include "render/CTexture.h"

#include "render/CTextureManager.h"
#include "render/CTextureObject.h"
#include "render/TextureFormat.h"

namespace {

CTextureManager &Manager() {
    return CTextureManager::Instance();
}

} // namespace

CTexture::CTexture() = default;

// The base is built afresh, because a lock belongs to one handle. Only the other handle is locked:
// no other thread can know this one yet.
CTexture::CTexture(const CTexture &other) : CLockable() {
    ScopedLock lock(other);
    if (other.m_object) {
        other.m_object->AddRef();
        m_object = other.m_object;
    }
}

CTexture &CTexture::operator=(const CTexture &other) {
    if (this == &other)
        return *this;
    // The new reference is taken first and the other handle unlocked before this one is locked.
    // Two threads assigning a = b and b = a thus never wait for each other's handle, and an object
    // shared by both handles survives the release below.
    CTextureObject *taken = nullptr;
    {
        ScopedLock lock(other);
        if (other.m_object) {
            other.m_object->AddRef();
            taken = other.m_object;
        }
    }
    ScopedLock managerLock(Manager());
    ScopedLock lock(*this);
    if (m_object)
        m_object->Release();
    m_object = taken;
    return *this;
}

CTexture::~CTexture() {
    Release();
}

// Takes over the reference the manager already counted, so there is no AddRef here.
bool CTexture::Attach(CTextureObject *object) {
    // Manager and handle locks held.
    if (!object)
        return false;
    m_object = object;
    return true;
}

bool CTexture::Create(uint64_t id, bool pinned) {
    ScopedLock managerLock(Manager());
    ScopedLock lock(*this);
    // The empty-handle test comes first and short-circuits: an occupied handle asks the manager
    // for nothing, and no reference is left over.
    return !m_object && Attach(Manager().CreateObject(id, pinned));
}

bool CTexture::Create(const std::wstring &name, bool pinned) {
    ScopedLock managerLock(Manager());
    ScopedLock lock(*this);
    return !m_object && Attach(Manager().CreateNamedObject(name, pinned));
}

bool CTexture::Create(bool pinned) {
    ScopedLock managerLock(Manager());
    ScopedLock lock(*this);
    return !m_object && Attach(Manager().CreateAnonymousObject(pinned));
}

void CTexture::Release() {
    // The manager lock first: the last release takes it, and taking it
    // inside the handle lock would invert the order Create uses.
    ScopedLock managerLock(Manager());
    ScopedLock lock(*this);
    if (!m_object)
        return;
    m_object->Release();
    m_object = nullptr;
}

void CTexture::ReleaseTexID() {
    ScopedLock managerLock(Manager());
    ScopedLock lock(*this);
    if (m_object)
        m_object->ReleaseTexID();
}

bool CTexture::LoadData(int width, int height, unsigned char format, const unsigned char *data,
                        int length, unsigned char *state) {
    ScopedLock lock(*this);
    if (!m_object) {
        if (state)
            *state = 0;
        return false;
    }
    bool staged = false;
    if (width < 1 || height < 1 || width > kMaxTextureSide || height > kMaxTextureSide) {
        // A side that does not fit its 12 bits of the key would wrap into the
        // other fields: refused, never staged under a wrong size.
        m_object->SetState(kTextureFailed);
    } else {
        staged = m_object->Stage(MakeTextureKey(width, height, format), data, length);
    }
    // Read under the same lock as the staging, and also after a refused size, when it reports the
    // state just set.
    if (state)
        *state = m_object->GetState();
    return staged;
}

unsigned char CTexture::Bind(double) {
    ScopedLock lock(*this);
    return m_object ? m_object->Bind() : 0;
}

unsigned char CTexture::GetState() const {
    ScopedLock lock(*this);
    return m_object ? m_object->GetState() : 0;
}

void CTexture::SetState(unsigned char state) {
    ScopedLock lock(*this);
    if (m_object)
        m_object->SetState(state);
}

uint64_t CTexture::GetID() const {
    ScopedLock lock(*this);
    return m_object ? m_object->GetID() : 0;
}

std::wstring CTexture::GetName() const {
    ScopedLock lock(*this);
    return m_object ? m_object->GetName() : std::wstring();
}

// Width, height and format are all packed into this key. Each getter reads it under a lock of its
// own, so values from two calls may belong to different textures if another thread changes the
// handle in between.
uint32_t CTexture::AttachedKey() const {
    ScopedLock lock(*this);
    return m_object ? m_object->GetAttachedKey() : 0;
}

int CTexture::GetWidth() const {
    return TextureKeyWidth(AttachedKey());
}

int CTexture::GetHeight() const {
    return TextureKeyHeight(AttachedKey());
}

int CTexture::GetFormat() const {
    return TextureKeyFormat(AttachedKey());
}

bool CTexture::IsTransparent() const {
    // One read serves both tests, so they judge the same key.
    const uint32_t key = AttachedKey();
    return key != 0 && IsTransparentTextureFormat(TextureKeyFormat(key));
}

bool CTexture::IsReady() const {
    ScopedLock lock(*this);
    return m_object && m_object->HasTexID();
}

bool CTexture::Available() const {
    return IsReady();
}

TextureType CTexture::GetType() const {
    ScopedLock lock(*this);
    return m_object ? TextureType(m_object->GetType()) : TextureType_Default;
}

void CTexture::SetType(TextureType type) {
    ScopedLock lock(*this);
    if (m_object)
        m_object->SetType(type);
}
