#pragma once

// EGL displays shared by the GL classes of the platform layer. Displays are
// initialised once and never terminated: terminating unloads the driver
// while other contexts may still use it.
typedef void *EGLDisplay;
typedef void *EGLContext;
typedef void *EGLConfig;

namespace platform::gl {

// Mesa's surfaceless platform display; EGL_NO_DISPLAY when unavailable.
EGLDisplay SurfacelessDisplay();
// The EGL display of an X11 connection (an X11 Display*).
EGLDisplay X11Display(void *xDisplay);

// The context every window context of the display shares its objects with,
// made on first use and kept for the life of the process (like the display).
// The engine's texture cache and vertex-buffer queue are process-wide and
// upload in whichever window's context serves them, so a texture or buffer
// made in one window must be valid in all. Objects that GL never shares
// (frame buffers, vertex arrays) stay with the context that made them.
// `config` is used only where the display cannot make a context without
// one. EGL_NO_CONTEXT when none can be made.
EGLContext ShareGroupAnchor(EGLDisplay display, EGLConfig config);

} // namespace platform::gl
