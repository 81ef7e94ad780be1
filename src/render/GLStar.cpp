/*
 * Scatters random grey points over a sphere and draws them from a vertex buffer, or from client
 * memory when buffers are absent or the upload fails. starInit fills m_stars and tries the upload,
 * and m_buffered tells starDraw which source to use. The GL buffer is freed by starRelease and not
 * by destruction, so call that while the context is current.
 */
#include "render/GLStar.h"

#include <GL/glew.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "core/RandomSource.h"
#include "platform/gl/HeadlessGLContext.h"

namespace {

enum SupportState : int { kUnknown = 0, kSupported = 1, kUnsupported = 2 };
std::atomic<int> g_bufferSupport{kUnknown};

// Position and colour are interleaved, so one star takes 6 x 4 = 24 bytes, which is also the
// stride.
constexpr size_t kFloatsPerStar = 6;
constexpr GLsizei kStride = GLsizei(kFloatsPerStar * sizeof(float));

bool BufferSupported() {
    int state = g_bufferSupport.load();
    if (state == kUnknown) {
        state = platform::gl::InitGlewForCurrentContext() && GLEW_ARB_vertex_buffer_object
                    ? kSupported
                    : kUnsupported;
        g_bufferSupport.store(state);
    }
    return state == kSupported;
}

} // namespace

void GLStar::ResetBufferSupport() {
    g_bufferSupport.store(kUnknown);
}

void GLStar::DisableBufferSupport() {
    g_bufferSupport.store(kUnsupported);
}

GLStar::GLStar() {
    BufferSupported();
    RandomSource::Seed(static_cast<uint32_t>(std::time(nullptr)));
}

// A count of 0 or below returns before the release, so earlier stars stay. Otherwise the old
// buffer and points go first.
void GLStar::starInit(float radius, int count) {
    if (count <= 0)
        return;
    starRelease();
    m_count = count;
    m_stars.resize(size_t(count) * kFloatsPerStar);
    for (int i = 0; i < count;) {
        // A direction from the cube of side 2, pushed out to the radius.
        const double x = RandomSource::Signed(), y = RandomSource::Signed(),
                     z = RandomSource::Signed();
        const double length = std::sqrt(x * x + y * y + z * z);
        // A point this near the centre has no reliable direction and could divide by zero. It is
        // drawn again without advancing i, so exactly count stars result.
        if (length < 1e-6)
            continue;
        const float brightness = float(0.2 + 0.8 * RandomSource::Unit());
        float *star = &m_stars[size_t(i) * kFloatsPerStar];
        star[0] = float(x / length * radius);
        star[1] = float(y / length * radius);
        star[2] = float(z / length * radius);
        star[3] = star[4] = star[5] = brightness;
        ++i;
    }
    if (!BufferSupported())
        return;
    const GLsizeiptrARB bytes = GLsizeiptrARB(m_stars.size() * sizeof(float));
    glGenBuffersARB(1, &m_buffer);
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_buffer);
    glBufferDataARB(GL_ARRAY_BUFFER_ARB, bytes, m_stars.data(), GL_STATIC_DRAW_ARB);
    // If GL could not allocate the store, its size differs from the request. The buffer is then
    // dropped and m_buffered stays false, so drawing falls back to m_stars.
    GLint size = 0;
    glGetBufferParameterivARB(GL_ARRAY_BUFFER_ARB, GL_BUFFER_SIZE_ARB, &size);
    if (size == bytes) {
        m_buffered = true;
    } else {
        std::fputs("GLStar::starInit() ERROR\n", stderr);
        std::fputs("\tVBO data size is mismatch with input array\n", stderr);
        glDeleteBuffersARB(1, &m_buffer);
        m_buffer = 0;
    }
    glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
}

void GLStar::starDraw() const {
    if (m_count <= 0)
        return;
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    const float *base = m_stars.data();
    if (m_buffered) {
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, m_buffer);
        base = nullptr; // offsets into the buffer
    }
    glEnableClientState(GL_VERTEX_ARRAY);
    glEnableClientState(GL_COLOR_ARRAY);
    glVertexPointer(3, GL_FLOAT, kStride, base);
    // Colour starts after three floats, at byte 12 of each star; with a buffer bound, GL takes the
    // pointer as that offset.
    glColorPointer(3, GL_FLOAT, kStride, base ? base + 3 : reinterpret_cast<const float *>(12));
    glDrawArrays(GL_POINTS, 0, m_count);
    glDisableClientState(GL_COLOR_ARRAY);
    glDisableClientState(GL_VERTEX_ARRAY);
    // Left bound, the buffer would make later client-array pointers count as offsets into it.
    if (m_buffered)
        glBindBufferARB(GL_ARRAY_BUFFER_ARB, 0);
    glPopMatrix();
}

void GLStar::starRelease() {
    // The entry point is tested first because it is null when GLEW was never loaded.
    if (m_buffer && glIsBufferARB && glIsBufferARB(m_buffer))
        glDeleteBuffersARB(1, &m_buffer);
    m_buffer = 0;
    m_buffered = false;
    // Swapping with an empty vector gives the memory back, whereas clear would keep the capacity.
    std::vector<float>().swap(m_stars);
    m_count = 0;
}
