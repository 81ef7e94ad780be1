/*
 * Keeps the one process-wide capability record and tests the GL version, renderer and extension
 * strings. Only CheckGLExtension calls GL, so it needs a current context.
 */
#include "render/GLCapabilities.h"

#include <GL/glew.h>

#include <cstdlib>
#include <cstring>

#include "core/LogFile.h"

void GLCapabilities::Reset() {
    level = -1.0;
    farDistance = 1000.0;
    dxt = true;
    vertexBufferObjects = false;
    textureUnits = 1;
    frameBufferObjects = false;
    anisotropicFiltering = false;
    maxAnisotropy = 1.0f;
    nonPowerOfTwo = false;
}

GLCapabilities &GetGLCapabilities() {
    static GLCapabilities capabilities;
    return capabilities;
}

// Parsing stops at the first character that cannot continue the number: "4.6.0" reads as 4.6 and
// gives 5.4, and a null string reads as 0.
double GLLevelFromVersion(const char *version) {
    const double number = version ? std::strtod(version, nullptr) : 0.0;
    return (number - 1.0) * 1.5;
}

bool AnisotropyStallsRenderer(const char *renderer) {
    return renderer && std::strstr(renderer, "llvmpipe");
}

bool ExtensionListed(const char *extensions, const char *name) {
    const size_t length = name ? std::strlen(name) : 0;
    if (!extensions || length == 0)
        return false;
    // A partial match must not end the search, since the whole entry may come later:
    // GL_EXT_texture has to get past GL_EXT_texture3D.
    for (const char *at = std::strstr(extensions, name); at; at = std::strstr(at + 1, name)) {
        const bool startsEntry = at == extensions || at[-1] == ' ';
        const bool endsEntry = at[length] == ' ' || at[length] == '\0';
        if (startsEntry && endsEntry)
            return true;
    }
    return false;
}

bool CheckGLExtension(const char *name) {
    const char *extensions = reinterpret_cast<const char *>(glGetString(GL_EXTENSIONS));
    if (ExtensionListed(extensions, name))
        return true;
    g_reportLog.Error(L"OpenGL extension is not support:");
    g_reportLog.ErrorA("%s", name ? name : "");
    return false;
}
