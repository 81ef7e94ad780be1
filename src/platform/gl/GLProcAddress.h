#pragma once

namespace platform::gl {

// An OpenGL entry point of the current context's driver by name, or null
// (the counterpart of wglGetProcAddress).
void *GetGLProcAddress(const char *name);

} // namespace platform::gl
