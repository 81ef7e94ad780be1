#pragma once

// EGL displays shared by the GL classes of the platform layer. Displays are
// initialised once and never terminated: terminating unloads the driver
// while other contexts may still use it.
typedef void *EGLDisplay;

namespace platform::gl {

// Mesa's surfaceless platform display; EGL_NO_DISPLAY when unavailable.
EGLDisplay SurfacelessDisplay();
// The EGL display of an X11 connection (an X11 Display*).
EGLDisplay X11Display(void *xDisplay);

} // namespace platform::gl
