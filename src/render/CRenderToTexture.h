#pragma once

#include <cstdint>

// Draws into a texture: between Begin and End every draw lands in the target
// texture through a frame-buffer object with its own depth buffer. Without
// frame-buffer objects the back buffer is copied into the texture at End.
// GL objects are created on first use and deleted with the object, on the
// thread whose context is current.
class CRenderToTexture {
public:
    CRenderToTexture() = default;
    ~CRenderToTexture();
    CRenderToTexture(const CRenderToTexture &) = delete;
    CRenderToTexture &operator=(const CRenderToTexture &) = delete;

    void SetTarget(uint32_t texture, int32_t width, int32_t height);
    // Binds the target; false when no frame-buffer object could be made
    // complete (drawing then goes to the back buffer).
    bool Begin();
    void End();
    // Frees the frame-buffer object and depth buffer (current context needed).
    void Release();

    uint32_t Texture() const { return m_texture; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    uint32_t m_texture = 0;
    int32_t m_width = 0, m_height = 0;
    uint32_t m_framebuffer = 0;
    uint32_t m_depth = 0;
    int32_t m_depthWidth = 0, m_depthHeight = 0;
    int32_t m_previousFramebuffer = 0;
    int32_t m_previousViewport[4] = {};
    bool m_boundFramebuffer = false;
};
