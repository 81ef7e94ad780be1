#pragma once

#include <cstdint>
#include <vector>

// A frame-buffer object with one or more colour textures and optional depth
// and stencil renderbuffers, for passes drawn into textures (the
// atmosphere's high-dynamic-range target). Square targets use 2D textures
// with linear filtering; others rectangle textures with nearest filtering.
// Render thread only; GL objects are deleted by Release or the destructor.
class CGLFrameBufferObject {
public:
    // Probes frame-buffer support once per process (a GL context current).
    CGLFrameBufferObject();
    ~CGLFrameBufferObject();
    CGLFrameBufferObject(const CGLFrameBufferObject &) = delete;
    CGLFrameBufferObject &operator=(const CGLFrameBufferObject &) = delete;

    // Builds the target; the colour count is cut to the GL's attachment
    // maximum. False (and nothing kept) without support or when incomplete.
    bool rttInit(int width, int height, int colourCount, int internalFormat, bool depth,
                 bool stencil);
    // Binds colour texture n to the target (n below the count).
    void BindTexture(int n);
    void UnbindTarget();
    void Release();

    // Draws into colour texture n until EndRender, which restores the state
    // and binding that were in force and returns the texture.
    bool BeginRender(int n);
    uint32_t EndRender();

    bool IsValid() const { return m_valid; }
    int GetTextureCount() const { return static_cast<int>(m_textures.size()); }
    uint32_t GetTexture(int n) const;
    uint32_t GetTarget() const { return m_target; }
    int32_t GetFilter() const { return m_filter; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }

    static bool IsSupported();
    static void ResetSupport();
    // Treats frame-buffer objects as absent until ResetSupport.
    static void DisableSupport();

private:
    bool _checkFboStatus();

    std::vector<uint32_t> m_textures;
    uint32_t m_framebuffer = 0;
    uint32_t m_depth = 0;
    uint32_t m_stencil = 0;
    int m_width = 0;
    int m_height = 0;
    int m_internalFormat = 0;
    uint32_t m_target = 0;
    int32_t m_filter = 0;
    int m_active = -1;
    int32_t m_previousFramebuffer = 0;
    bool m_valid = false;
};

// The reason line a frame-buffer status is reported with ("Unknown ERROR\n"
// for a status the table does not know); shared by the render targets.
const char *FramebufferStatusText(uint32_t status);
