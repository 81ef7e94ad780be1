#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "platform/gl/HeadlessGLContext.h"

namespace test {

// A headless GL context with a colour + depth frame-buffer object bound, so
// a test can draw with the real engine and read pixels back.
class OffscreenTarget {
public:
    OffscreenTarget(int width, int height,
                    platform::gl::HeadlessGLContext::ShareGroup group =
                        platform::gl::HeadlessGLContext::ShareGroup::Own);
    ~OffscreenTarget();

    bool IsValid() const { return m_valid; }
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    // RGBA of the pixel at (x, y), y counted from the bottom row.
    uint32_t PixelRGBA(int x, int y) const;
    // How many pixels differ from `background` (RGBA as PixelRGBA gives it),
    // after the GL has finished drawing.
    int CountPixelsOtherThan(uint32_t background) const;
    std::vector<uint8_t> ReadRGBA() const;

private:
    std::unique_ptr<platform::gl::HeadlessGLContext> m_context;
    unsigned m_framebuffer = 0;
    unsigned m_colour = 0;
    unsigned m_depth = 0;
    int m_width;
    int m_height;
    bool m_valid = false;
};

// RGBA (as OffscreenTarget::PixelRGBA gives it) of texel (x, y) of level 0
// of a 2D texture of the current context, y counted from the first row;
// 0 outside the texture.
uint32_t TexturePixelRGBA(unsigned texture, int x, int y);

// A colour-only RGBA8 frame-buffer object in the current context, bound
// with a viewport of its size while it lives: a small target of a test's (or
// a benchmark's) own inside a context that draws elsewhere. The binding and
// the viewport from before come back at the end.
class ScopedColourTarget {
public:
    ScopedColourTarget(int width, int height);
    ~ScopedColourTarget();
    ScopedColourTarget(const ScopedColourTarget &) = delete;
    ScopedColourTarget &operator=(const ScopedColourTarget &) = delete;

    bool IsComplete() const { return m_complete; }

private:
    unsigned m_framebuffer = 0;
    unsigned m_colour = 0;
    int m_previousFramebuffer = 0;
    int m_previousViewport[4] = {};
    bool m_complete = false;
};

} // namespace test
