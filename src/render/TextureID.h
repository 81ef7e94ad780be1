#pragma once

#include <cstdint>

#include "scene/ManagedObject.h"

class CTextureObject;

// One GL texture name of the texture cache, made for one key (size and
// format). While attached it sits in the in-use queue of its key, most
// recently bound first; otherwise in the free pool of its key.
class TextureID : public VisitPriorityNode {
public:
    TextureID(uint32_t name, uint32_t key, int size, uint32_t frame);

    // Uploads staged pixels of the name's key into the name (bound to
    // GL_TEXTURE_2D afterwards), the first `quality` levels of a compressed
    // chain skipped. Returns the bytes the GL generated for the mip levels
    // of the formats with generated levels (a third of the size) when
    // storage is made, else 0. Render thread; `shareGroup` is the share
    // group of the context current on it (platform::gl::ShareGroupOf), read
    // once per upload pass by the caller (the context query is a system call
    // in the GL dispatch); 0 when unknown, and the name is then taken as
    // valid there.
    int64_t Upload(const uint8_t *data, int length, int quality, uint64_t shareGroup);

    uint32_t GetName() const { return m_name; }
    uint32_t GetKey() const { return m_key; }
    // The staged length the name was made for; the bytes it is counted with.
    int GetSize() const { return m_size; }
    CTextureObject *GetOwner() const { return m_owner; }
    void SetOwner(CTextureObject *owner) { m_owner = owner; }
    int64_t GetGeneratedBytes() const { return m_generatedBytes; }
    void AddGeneratedBytes(int64_t bytes) { m_generatedBytes += bytes; }
    bool HasStorage() const { return m_storage; }

protected:
    // Stamps a bind (or a lease); moves in its queue only when the stamp
    // changes, so repeated binds within a frame cost nothing.
    void RecordVisit(uint32_t time, uint64_t clock) override;

private:
    CTextureObject *m_owner = nullptr;
    uint32_t m_name;
    uint32_t m_key;
    int m_size;
    // The share group the name was made in. Every window's context shares
    // the display's group, so a name made in one window is drawn and
    // refilled in the next. A name met in another group is not this
    // texture's there: a new one is made rather than writing into whatever
    // texture has it now, and the old one is queued for deletion in its own
    // group (nothing is left to delete once that group has ended).
    uint64_t m_group = 0;
    bool m_storage = false;
    // Levels skipped when the storage was made: storage of another texture
    // quality has other level sizes and is made again.
    int m_storageQuality = 0;
    int64_t m_generatedBytes = 0;
};

// Uploads (or, into existing storage, replaces) a compressed chain held
// level after level from width × height down to 1 × 1; level i goes to GL
// level i − quality. Levels that the data does not hold in full are not sent.
// Returns the number of GL levels sent; 0 without the compressed entry points.
int UploadCompressedMipChain(unsigned glFormat, int width, int height, int blockBytes,
                             const uint8_t *data, int length, int quality, bool replace);
