/*
 * Looks up GL entry points by name and keeps them in one process-wide table. Loading fills the
 * gaps and the getter copies the table, both under the same mutex, so a reader never sees it half
 * written.
 */
#include "render/CompressedTextureFunctions.h"

#include <mutex>
#include <string>

#include "platform/gl/GLProcAddress.h"

namespace {

CompressedTextureFunctions g_functions;
std::mutex g_fetchMutex;

// A pointer already found is kept; one not found is looked up again on the next call.
template <class Function> void Fetch(Function &function, const char *name) {
    if (function)
        return;
    void *address = platform::gl::GetGLProcAddress(name);
    if (!address)
        address = platform::gl::GetGLProcAddress((std::string(name) + "ARB").c_str());
    function = reinterpret_cast<Function>(address);
}

} // namespace

bool LoadCompressedTextureFunctions() {
    // Several render threads may start at once.
    std::lock_guard<std::mutex> lock(g_fetchMutex);
    Fetch(g_functions.compressedTexImage2D, "glCompressedTexImage2D");
    Fetch(g_functions.compressedTexSubImage2D, "glCompressedTexSubImage2D");
    Fetch(g_functions.getCompressedTexImage, "glGetCompressedTexImage");
    Fetch(g_functions.texImage3D, "glTexImage3D");
    // The volume entry point doesn't count towards the result, so callers test texImage3D
    // themselves.
    return g_functions.compressedTexImage2D && g_functions.compressedTexSubImage2D &&
           g_functions.getCompressedTexImage;
}

CompressedTextureFunctions GetCompressedTextureFunctions() {
    std::lock_guard<std::mutex> lock(g_fetchMutex);
    return g_functions;
}
