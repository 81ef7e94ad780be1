#pragma once

#include <cstdint>
#include <string>

#include "core/CLockable.h"
#include "core/Export.h"

class CTextureObject;

// What a texture object is used for. Tiles stage through the pool of 256 KiB
// buffers kept for them; no other value changes any behaviour.
enum TextureType : int {
    TextureType_Default = 0,
    TextureType_Tile = 1,
};

// A handle on one shared texture of the texture cache: at most one reference
// on one texture object, found by data-engine id, by file name or made
// anonymous. Any thread may create, stage, query and release; only the
// render thread binds. Members on an empty handle answer 0, false or an
// empty string and change nothing. Lock order: texture-manager lock, handle
// lock, object lock.
class ORBELUNE_API CTexture : public CLockable {
public:
    CTexture();
    // A reference of its own on the other handle's object.
    CTexture(const CTexture &other);
    CTexture &operator=(const CTexture &other);
    virtual ~CTexture();

    // False when the handle already has an object, or when no object could
    // be made; then the handle is unchanged.
    bool Create(uint64_t id, bool pinned);
    bool Create(const std::wstring &name, bool pinned);
    bool Create(bool pinned);
    // An int would silently pick the anonymous overload: say Create(id, pinned).
    bool Create(int) = delete;

    void Release();
    // Gives the GL memory back; the handle keeps its object for a reload.
    void ReleaseTexID();
    // Stages the pixels for the next upload pass (see CTextureObject::Stage);
    // writes the state after it to `state` when given. Without an object
    // writes 0 and answers false.
    bool LoadData(int width, int height, unsigned char format, const unsigned char *data,
                  int length, unsigned char *state);
    // Binds the texture (texture 0 when it has no GL name) and answers the
    // state, or 0 without a GL name. Render thread only.
    unsigned char Bind(double unused = 0.0);

    unsigned char GetState() const;
    void SetState(unsigned char state);
    uint64_t GetID() const;
    std::wstring GetName() const;
    // Size and format of the attached GL name; 0 without one.
    int GetWidth() const;
    int GetHeight() const;
    int GetFormat() const;
    bool IsTransparent() const;
    // Whether a GL name is attached; both answer the same.
    bool IsReady() const;
    bool Available() const;
    TextureType GetType() const;
    void SetType(TextureType type);

private:
    bool Attach(CTextureObject *object);
    uint32_t AttachedKey() const;

    CTextureObject *m_object = nullptr;
};
