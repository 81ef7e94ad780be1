#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "core/CLockable.h"
#include "core/Export.h"
#include "scene/ManagedObject.h"

// One vertex attribute array of a drawable: positions, texture coordinates,
// normals, indices or colours. Drawn from client memory first; a buffer that
// stays in use for more than a second gets a GL buffer object, created on
// the render thread after a frame within the frame's budget. Released GL
// buffers are deleted on the render thread too.
class ORBELUNE_API CVertexBuffer : public CLockable, public VisitPriorityNode {
public:
    enum VBOType { VERTEX = 0, TEXCOORD = 1, NORMAL = 2, INDEX = 3, COLOR = 4 };
    // 0 dynamic (GL_DYNAMIC_DRAW), any other value static (GL_STATIC_DRAW).
    enum VBOMode { DYNAMIC = 0, STATIC = 1 };

    // Continuous use (gaps up to this long) before a GL buffer is made.
    static constexpr uint32_t kUseBeforeObjectMs = 1000;
    static constexpr uint32_t kUseGapMs = 2000;
    // The creation and deletion pass gets at least this much of a frame.
    static constexpr double kMinimumBudgetMs = 5.0;

    explicit CVertexBuffer(VBOType type = VERTEX);
    // The data, type, mode, component count and use times; its own lock, in
    // no queue, no GL buffer.
    CVertexBuffer(const CVertexBuffer &other);
    CVertexBuffer &operator=(const CVertexBuffer &) = delete;
    ~CVertexBuffer() override;

    // Component count: 3 for vertices, `count` for texture coordinates, 4
    // for colours; normals and indices keep theirs.
    void SetType(VBOType type, unsigned char count = 2);
    int GetType() const { return m_type; }
    void SetMode(VBOMode mode) { m_mode = mode; }
    VBOMode GetMode() const { return m_mode; }
    unsigned char GetComponentCount() const { return m_components; }

    // Exchange the store with the caller's vector (the caller gets the old
    // contents). No lock, no upload: call SetNeedUpload when a GL buffer
    // must follow, and never while the buffer is drawn.
    void LoadData(std::vector<float> &data);
    void LoadData(std::vector<uint32_t> &data);
    void SetCount(int count);
    int GetCount() const { return int(m_floats.size()); }
    const float *GetPointer() const { return m_floats.empty() ? nullptr : m_floats.data(); }
    // The index or colour store.
    int GetUnsignedCount() const { return int(m_unsigned.size()); }
    const uint32_t *GetUnsignedPointer() const {
        return m_unsigned.empty() ? nullptr : m_unsigned.data();
    }
    // Whether there is anything to draw: client data, or a filled GL buffer.
    // Texture coordinates and normals leave client memory once their GL
    // buffer is filled, so GetCount says nothing about them then.
    bool HasData() const;
    // Bytes of client data.
    int GetVideoMemoryUsed() const { return int(4 * (m_floats.size() + m_unsigned.size())); }

    // The GL buffer must be filled again; continuous use counts afresh.
    void SetNeedUpload(bool need);

    // Render thread: sets the array of its type for drawing from element
    // `first`. True when the GL buffer serves it (index buffers: the
    // element-array buffer is bound, so draw with offsets), false when
    // client memory does (or there is nothing to draw).
    bool Enable(int first = 0);
    void Disable();

    // Render thread: creates and fills the GL buffer.
    void OnLoadVBO();
    // Gives the GL buffer up (any thread: its name is deleted on the render
    // thread); the client data stays.
    void ReleaseVideoResource();

    bool HasBufferObject() const;
    bool IsQueued() const;
    bool IsUploadPending() const;
    uint32_t GetFirstUse() const { return m_firstUse; }

    // Set by the GL capability check; without it nothing is ever queued.
    static void SetBufferObjectSupport(bool supported);
    static bool HasBufferObjectSupport();

protected:
    // Fills the existing GL buffer from the client data.
    void UploadDataToVBO();

private:
    friend void ProcessVertexBufferUploads(double, double);
    friend void FlushVertexBufferQueues();
    struct GLBuffer {
        uint32_t name = 0;
        // Bytes counted in the process-wide GL buffer total.
        uint32_t bytes = 0;
    };

    std::vector<float> m_floats;
    std::vector<uint32_t> m_unsigned;
    uint32_t m_lastUse = 0;
    uint32_t m_firstUse = 0;
    bool m_queued = false;
    int m_type = VERTEX;
    VBOMode m_mode = DYNAMIC;
    std::unique_ptr<GLBuffer> m_gl;
    unsigned char m_components = 0;
    bool m_needUpload = false;
};

// Render thread, after each frame, with what is left of the frame's budget
// (at least 5 ms): creates queued GL buffers, oldest first (at least one),
// then deletes released ones (at least one when any waits). `msPerTick`
// converts performance-counter ticks.
ORBELUNE_API void ProcessVertexBufferUploads(double budgetMs, double msPerTick);
// Scene teardown, render thread: empties the creation queue and deletes every
// released GL buffer.
ORBELUNE_API void FlushVertexBufferQueues();
// Buffers waiting for their GL buffer, and released names waiting for
// deletion.
size_t PendingVertexBufferCreations();
size_t PendingVertexBufferDeletions();
// GL buffer names made and not yet deleted: held by buffers, or released
// and waiting for deletion.
size_t LiveVertexBufferNames();
