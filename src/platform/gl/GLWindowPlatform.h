#pragma once

#include <memory>
#include <string>

#include "platform/window/WindowTypes.h"

namespace platform::gl {

// An OpenGL context of a window (EGLContext behind it); null means none.
using GLContextHandle = void *;

struct PixelFormatRequest {
    // 0 asks for a format without multisampling.
    int samples = 0;
    // EGL offers no quad-buffered stereo; kept so callers can state it.
    bool stereo = false;
};

// The "device context" of a window: pixel formats, its GL contexts and its
// surface. Every format is RGBA 8/8/8/8 with 24 depth and 8 stencil bits,
// double-buffered, compatibility profile. One implementation renders into an
// X11 window, the other into an off-screen surface of the client size.
class GLWindowPlatform {
public:
    // Null for an unknown window or when its EGL display cannot be opened.
    static std::unique_ptr<GLWindowPlatform> Create(HWND hWnd);
    // Lets tests stand in for a driver without multisample formats.
    static void SetMultisampleAvailable(bool available);
    static GLContextHandle CurrentContext();

    virtual ~GLWindowPlatform() = default;
    GLWindowPlatform(const GLWindowPlatform &) = delete;
    GLWindowPlatform &operator=(const GLWindowPlatform &) = delete;

    // Format index (an EGL config id) of the first matching format, 0 when none.
    virtual int ChoosePixelFormat(const PixelFormatRequest &request) = 0;
    // Binds the format to the window and creates its surface; once per window.
    virtual bool SetPixelFormat(int format) = 0;
    virtual int PixelFormat() const = 0;
    // Samples of a format (0 without multisampling).
    virtual int SamplesOf(int format) const = 0;
    // Contexts created with shareWith share its textures, buffers and
    // display lists; without one, those of every window of the display.
    virtual GLContextHandle CreateContext(GLContextHandle shareWith) = 0;
    // With the window surface; null releases the calling thread's context.
    virtual bool MakeCurrent(GLContextHandle context) = 0;
    // Without any surface: for work off the render thread (captures).
    virtual bool MakeCurrentWithoutSurface(GLContextHandle context) = 0;
    virtual void DeleteContext(GLContextHandle context) = 0;
    virtual bool SwapBuffers() = 0;
    // Space-separated pixel-format extensions in the WGL naming, as the
    // multisample probe expects them ("WGL_ARB_multisample" when formats
    // with sample buffers exist).
    virtual std::string PixelFormatExtensions() const = 0;
    // Number of contexts created and not yet deleted through any window.
    static int LiveContextCount();

protected:
    GLWindowPlatform() = default;
};

} // namespace platform::gl
