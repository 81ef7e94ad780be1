/*
 * Draws vertex arrays from client memory at first and moves those in steady use into GL buffers.
 * Enable sets the array pointer and queues a buffer for creation once it has been used long
 * enough; ProcessVertexBufferUploads creates the queued ones within a time budget. Releasing a
 * buffer only queues its GL name, which the same pass deletes later, so destructors make no GL
 * call. A creation mutex keeps a buffer alive while the pass works on it.
 */
#include "render/CVertexBuffer.h"

#include <GL/glew.h>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

#include "core/FrameValues.h"
#include "platform/time/Clock.h"
#include "render/GLBufferMemory.h"
#include "scene/VisitPriorityQueue.h"

namespace {

// Starts false, so Enable queues nothing until SetBufferObjectSupport(true) is called.
std::atomic<bool> g_bufferObjectSupport{false};
std::atomic<size_t> g_liveBufferNames{0};

void DeleteBufferName(uint32_t name) {
    glDeleteBuffers(1, &name);
    --g_liveBufferNames;
}

// Built on first use, so it is ready even for a buffer used during static initialisation.
VisitPriorityQueue &CreationQueue() {
    static VisitPriorityQueue queue;
    return queue;
}

// Guards the deletion queue and the byte counter's changes.
std::mutex g_glBufferMutex;
std::deque<uint32_t> &DeletionQueue() {
    static std::deque<uint32_t> names;
    return names;
}

// Held while the render thread creates buffers and by a buffer's destructor:
// a buffer taken from the creation queue cannot be destroyed before its
// creation is done. Order: this, then a buffer's lock, then the queue's.
std::recursive_mutex &CreationMutex() {
    static std::recursive_mutex mutex;
    return mutex;
}

// INDEX gives 0: it has no client state, and Enable and Disable treat it separately.
GLenum ArrayState(int type) {
    switch (type) {
    case CVertexBuffer::VERTEX:
        return GL_VERTEX_ARRAY;
    case CVertexBuffer::TEXCOORD:
        return GL_TEXTURE_COORD_ARRAY;
    case CVertexBuffer::NORMAL:
        return GL_NORMAL_ARRAY;
    case CVertexBuffer::COLOR:
        return GL_COLOR_ARRAY;
    default:
        return 0;
    }
}

// While a GL buffer is bound, the gl*Pointer calls read their pointer argument as a byte offset
// into it.
const void *ByteOffset(size_t bytes) {
    return reinterpret_cast<const void *>(bytes);
}

double ElapsedMs(int64_t start, double msPerTick) {
    int64_t now = 0;
    platform::QueryPerformanceCounter(&now);
    return double(now - start) * msPerTick;
}

} // namespace

CVertexBuffer::CVertexBuffer(VBOType type) : VisitPriorityNode(0), m_type(type) {}

// The copy gets the client arrays and use times but neither the GL buffer nor the place in the
// queue, so no GL name has two owners.
CVertexBuffer::CVertexBuffer(const CVertexBuffer &other)
    : CLockable(), VisitPriorityNode(0), m_floats(other.m_floats), m_unsigned(other.m_unsigned),
      m_lastUse(other.m_lastUse), m_firstUse(other.m_firstUse), m_type(other.m_type),
      m_mode(other.m_mode), m_components(other.m_components) {}

// Waits for a running creation pass, which may hold a bare pointer to this buffer after popping
// it.
CVertexBuffer::~CVertexBuffer() {
    std::lock_guard creation(CreationMutex());
    ReleaseVideoResource();
    DetachQueue();
}

// The count matters for TEXCOORD only; NORMAL and INDEX leave the component number as it was.
void CVertexBuffer::SetType(VBOType type, unsigned char count) {
    m_type = type;
    if (type == VERTEX)
        m_components = 3;
    else if (type == TEXCOORD)
        m_components = count;
    else if (type == COLOR)
        m_components = 4;
}

// Swaps, so the caller is left with the previous contents. An existing GL buffer keeps being drawn
// until SetNeedUpload(true) marks it stale.
void CVertexBuffer::LoadData(std::vector<float> &data) {
    m_floats.swap(data);
}

void CVertexBuffer::LoadData(std::vector<uint32_t> &data) {
    m_unsigned.swap(data);
}

// Counts floats, not vertices: 10 positions need 30. Added floats are 0 and a negative count
// empties the array.
void CVertexBuffer::SetCount(int count) {
    m_floats.resize(size_t(std::max(count, 0)), 0.0f);
}

// Setting m_firstUse to 0 restarts the waiting time, so data that changes often keeps being drawn
// from client memory.
void CVertexBuffer::SetNeedUpload(bool need) {
    ScopedLock lock(*this);
    m_needUpload = need;
    m_firstUse = 0;
}

bool CVertexBuffer::HasBufferObject() const {
    ScopedLock lock(const_cast<CVertexBuffer &>(*this));
    return m_gl != nullptr;
}

bool CVertexBuffer::IsQueued() const {
    ScopedLock lock(const_cast<CVertexBuffer &>(*this));
    return m_queued;
}

bool CVertexBuffer::IsUploadPending() const {
    ScopedLock lock(const_cast<CVertexBuffer &>(*this));
    return m_needUpload;
}

void CVertexBuffer::SetBufferObjectSupport(bool supported) {
    g_bufferObjectSupport.store(supported);
}

bool CVertexBuffer::HasBufferObjectSupport() {
    return g_bufferObjectSupport.load();
}

bool CVertexBuffer::Enable(int first) {
    ScopedLock lock(*this);
    const uint32_t now = g_frameTime().load();
    // A long pause restarts the count as well, so only buffers drawn steadily earn a GL buffer.
    if (m_firstUse == 0 || now - m_lastUse > kUseGapMs)
        m_firstUse = now;
    const bool hasData = !m_floats.empty() || !m_unsigned.empty();
    if (!m_queued && g_bufferObjectSupport.load() && (!m_gl || m_needUpload) && hasData &&
        now - m_firstUse > kUseBeforeObjectMs) {
        m_queued = true;
        // Joins at the front; the queue is served from the back, oldest first.
        AttachQueue(&CreationQueue());
    }
    bool fromObject = false;
    if (hasData || m_gl) {
        // A GL buffer with an upload pending holds old data, so the client arrays are drawn
        // instead.
        const bool useObject = m_gl && !m_needUpload;
        const size_t index = size_t(std::max(first, 0));
        if (m_type == INDEX) {
            // Indices are drawn with glDrawElements: with a GL buffer the
            // element-array buffer is bound (Disable unbinds it).
            if (useObject) {
                glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, m_gl->name);
                fromObject = true;
            }
        } else if (GLenum state = ArrayState(m_type)) {
            glEnableClientState(state);
            if (useObject)
                glBindBuffer(GL_ARRAY_BUFFER, m_gl->name);
            const bool colours = m_type == COLOR;
            // The index counts four-byte elements in both cases. Position 5 starts at float 15,
            // which is byte 60 in the GL buffer; a colour is one element of four bytes.
            const void *pointer = useObject ? ByteOffset(4 * index)
                                  : colours ? static_cast<const void *>(m_unsigned.data() + index)
                                            : static_cast<const void *>(m_floats.data() + index);
            switch (m_type) {
            case VERTEX:
                glVertexPointer(3, GL_FLOAT, 0, pointer);
                break;
            case TEXCOORD:
                glTexCoordPointer(m_components ? m_components : 2, GL_FLOAT, 0, pointer);
                break;
            case NORMAL:
                glNormalPointer(GL_FLOAT, 0, pointer);
                break;
            case COLOR:
                glColorPointer(4, GL_UNSIGNED_BYTE, 0, pointer);
                break;
            default:
                break;
            }
            // The pointer call has already recorded the buffer. Left bound, it would turn the next
            // array's client pointer into an offset.
            if (useObject)
                glBindBuffer(GL_ARRAY_BUFFER, 0);
            fromObject = useObject;
        }
    }
    m_lastUse = now;
    return fromObject;
}

// After an upload the client array may be empty, so the size of the GL buffer counts too.
bool CVertexBuffer::HasData() const {
    ScopedLock lock(*this);
    return !m_floats.empty() || !m_unsigned.empty() || (m_gl && m_gl->bytes > 0);
}

void CVertexBuffer::Disable() {
    if (m_type == INDEX)
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    else if (GLenum state = ArrayState(m_type))
        glDisableClientState(state);
}

// If no name can be had, the buffer stays on client memory and a later Enable can queue it again.
void CVertexBuffer::OnLoadVBO() {
    ScopedLock lock(*this);
    if (!m_gl) {
        GLuint name = 0;
        glGenBuffers(1, &name);
        if (name == 0)
            return;
        ++g_liveBufferNames;
        m_gl = std::make_unique<GLBuffer>();
        m_gl->name = name;
        // A new name has no storage yet, so it must be filled whatever the flag said.
        m_needUpload = true;
    }
    if (m_needUpload) {
        UploadDataToVBO();
        // Positions stay on the client side (picking and bounds read them);
        // the other float arrays now live in the GL buffer only.
        if (m_type != VERTEX)
            std::vector<float>().swap(m_floats);
    }
}

// OnLoadVBO calls this with the lock already held, so the lock has to be recursive. The range test
// relies on VERTEX being the lowest type and COLOR the highest.
void CVertexBuffer::UploadDataToVBO() {
    ScopedLock lock(*this);
    if (!m_gl || !m_needUpload || m_type < VERTEX || m_type > COLOR)
        return;
    const bool elements = m_type == INDEX || m_type == COLOR;
    const GLenum target = elements && m_type == INDEX ? GL_ELEMENT_ARRAY_BUFFER : GL_ARRAY_BUFFER;
    const size_t bytes = elements ? m_unsigned.size() * 4 : m_floats.size() * 4;
    const void *data = elements ? static_cast<const void *>(m_unsigned.data())
                                : static_cast<const void *>(m_floats.data());
    glBindBuffer(target, m_gl->name);
    glBufferData(target, GLsizeiptr(bytes), bytes ? data : nullptr,
                 m_mode != DYNAMIC ? GL_STATIC_DRAW : GL_DYNAMIC_DRAW);
    glBindBuffer(target, 0);
    {
        // The total follows what the GL buffer holds now.
        std::lock_guard glLock(g_glBufferMutex);
        // Signed, because a buffer can shrink: going from 1200 to 400 bytes adds -800.
        g_glBufferBytes += int64_t(bytes) - int64_t(m_gl->bytes);
        m_gl->bytes = uint32_t(bytes);
    }
    m_needUpload = false;
    m_firstUse = 0;
}

// Makes no GL call, so it needs no current context. The bytes leave the total at once, though the
// name lives until the deletion queue is drained.
void CVertexBuffer::ReleaseVideoResource() {
    ScopedLock lock(*this);
    if (m_queued) {
        DetachQueue();
        m_queued = false;
    }
    if (m_gl) {
        std::lock_guard glLock(g_glBufferMutex);
        DeletionQueue().push_back(m_gl->name);
        g_glBufferBytes -= int64_t(m_gl->bytes);
        m_gl.reset();
    }
}

namespace {

// Takes one name per lock, so the GL delete runs outside the mutex and releasing threads wait only
// briefly.
bool PopDeletion(uint32_t &name) {
    std::lock_guard glLock(g_glBufferMutex);
    if (DeletionQueue().empty())
        return false;
    name = DeletionQueue().front();
    DeletionQueue().pop_front();
    return true;
}

} // namespace

// The budget is checked after each item, so a call makes at least one creation and one deletion
// when both are waiting, even if the creation used up the time.
void ProcessVertexBufferUploads(double budgetMs, double msPerTick) {
    const double budget = std::max(budgetMs, CVertexBuffer::kMinimumBudgetMs);
    int64_t start = 0;
    platform::QueryPerformanceCounter(&start);
    {
        std::lock_guard creation(CreationMutex());
        while (VisitPriorityNode *node = CreationQueue().PopOldest()) {
            auto *buffer = static_cast<CVertexBuffer *>(node);
            buffer->OnLoadVBO();
            {
                ScopedLock lock(*buffer);
                // Cleared only after the creation: while it is still set, Enable cannot queue the
                // buffer a second time.
                buffer->m_queued = false;
            }
            if (ElapsedMs(start, msPerTick) > budget)
                break;
        }
    }
    // Released names are deleted every frame, whether or not buffers waited
    // for creation: otherwise they would pile up in quiet scenes.
    uint32_t name = 0;
    while (PopDeletion(name)) {
        DeleteBufferName(name);
        if (ElapsedMs(start, msPerTick) > budget)
            break;
    }
}

// Needs a current context and has no time limit. Waiting buffers are dropped without being created
// and can be queued again by Enable; every waiting name is deleted.
void FlushVertexBufferQueues() {
    {
        std::lock_guard creation(CreationMutex());
        while (VisitPriorityNode *node = CreationQueue().PopOldest()) {
            auto *buffer = static_cast<CVertexBuffer *>(node);
            ScopedLock lock(*buffer);
            buffer->m_queued = false;
        }
    }
    uint32_t name = 0;
    while (PopDeletion(name))
        DeleteBufferName(name);
}

size_t PendingVertexBufferCreations() {
    return CreationQueue().Size();
}

// Includes released names still waiting for deletion, since the count falls only when GL deletes
// them.
size_t LiveVertexBufferNames() {
    return g_liveBufferNames.load();
}

size_t PendingVertexBufferDeletions() {
    std::lock_guard glLock(g_glBufferMutex);
    return DeletionQueue().size();
}
