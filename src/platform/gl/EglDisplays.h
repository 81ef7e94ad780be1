#pragma once

#include <cstddef>
#include <cstdint>

// EGL displays shared by the GL classes of the platform layer. Displays are
// initialised once and never terminated: terminating unloads the driver
// while other contexts (the host's among them) may still use it.

typedef void *EGLDisplay;
typedef void *EGLContext;
typedef void *EGLConfig;

namespace platform::gl {

// Mesa's surfaceless platform display; EGL_NO_DISPLAY when unavailable.
EGLDisplay SurfacelessDisplay();
// The EGL display of an X11 connection (an X11 Display*).
EGLDisplay X11Display(void *xDisplay);

// Makes a context of `config` that shares its objects with the display's
// anchor: the context every window context of the display shares with, made
// on first use. The engine's texture cache and vertex-buffer queue are
// process-wide and upload in whichever window's context serves them, so a
// texture or buffer made in one window must be valid in all. Objects that GL
// never shares (frame buffers, vertex arrays) stay with the context that
// made them. The context is registered with its group; EGL_NO_CONTEXT when
// none can be made.
EGLContext CreateAnchoredContext(EGLDisplay display, EGLConfig config, const int32_t *attributes);

// Destroys every anchor that is the last context of its group, which ends
// the group and frees the driver's state of it; the next anchored context
// starts a new group. Only for a caller that knows no name of the group is
// held anywhere any more (a name of an ended group names nothing, or another
// group's object). Answers how many anchors went.
size_t ReleaseLoneShareGroupAnchors();

} // namespace platform::gl
