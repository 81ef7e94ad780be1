#pragma once

#include <cstdint>
#include <vector>

// The star background: random points on a sphere around the current
// model-view origin, each grey of a random brightness in [0.2, 1], drawn as
// one array of GL points (from a static vertex buffer where the GL has them).
// Render thread only.
class GLStar {
public:
    // Probes vertex-buffer support once per process; seeds the calling
    // thread's random source from the clock.
    GLStar();
    ~GLStar() = default;
    GLStar(const GLStar &) = delete;
    GLStar &operator=(const GLStar &) = delete;

    // `count` stars at `radius`; 0 stars does nothing.
    void starInit(float radius, int count);
    void starDraw() const;
    void starRelease();

    int GetCount() const { return m_count; }
    bool UsesBuffer() const { return m_buffered; }
    // Six floats a star: x, y, z, r, g, b.
    const std::vector<float> &GetStars() const { return m_stars; }

    static void ResetBufferSupport();
    // Treats vertex buffers as absent until ResetBufferSupport.
    static void DisableBufferSupport();

private:
    std::vector<float> m_stars;
    int m_count = 0;
    uint32_t m_buffer = 0;
    bool m_buffered = false;
};
