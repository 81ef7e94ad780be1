/*
 * Looks up GL entry points by name through EGL.
 */
#include "platform/gl/GLProcAddress.h"

#include <EGL/egl.h>

namespace platform::gl {

void *GetGLProcAddress(const char *name) {
    return reinterpret_cast<void *>(eglGetProcAddress(name));
}

} // namespace platform::gl
