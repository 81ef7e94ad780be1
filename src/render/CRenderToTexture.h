#pragma once

#include <cstdint>

// Draws into a texture the caller owns: between Begin and End every draw
// lands in the target texture through a frame-buffer object with its own
// depth buffer. Without frame-buffer objects (none on the GL, switched off,
// or one that cannot be completed) the pass draws into the current frame
// buffer and End copies it into the texture, so the pass must then fit the
// window. GL objects are created on first use and deleted by Release or the
// destructor, on the thread whose context is current.
class CRenderToTexture {
public:
    CRenderToTexture() = default;
    ~CRenderToTexture();
    CRenderToTexture(const CRenderToTexture &) = delete;
    CRenderToTexture &operator=(const CRenderToTexture &) = delete;

    void SetTarget(uint32_t texture, int32_t width, int32_t height);
    // On by default; off makes every pass take the copy path.
    void SetUseFrameBuffer(bool use) { m_useFramebuffer = use; }
    // Binds the target, sets the viewport to its size and clears colour (to
    // opaque black) and depth; the current colour becomes white. False when
    // the pass draws into the current frame buffer instead (copied at End).
    bool Begin();
    void End();
    // Frees the frame-buffer object and depth buffer (current context needed).
    void Release();

    bool IsActive() const { return m_active; }
    uint32_t Texture() const { return m_texture; }
    int32_t Width() const { return m_width; }
    int32_t Height() const { return m_height; }

private:
    bool BindFramebuffer();
    bool _checkFboStatus();

    uint32_t m_texture = 0;
    int32_t m_width = 0, m_height = 0;
    uint32_t m_framebuffer = 0;
    uint32_t m_depth = 0;
    int32_t m_depthWidth = 0, m_depthHeight = 0;
    int32_t m_previousFramebuffer = 0;
    int32_t m_previousViewport[4] = {};
    bool m_boundFramebuffer = false;
    bool m_useFramebuffer = true;
    bool m_active = false;
};
