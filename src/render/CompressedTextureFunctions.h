#pragma once

#include <GL/glew.h>

// Entry points for compressed and volume textures, fetched from the current
// context by name (the core name first, then with "ARB" appended). Null
// until fetched, or when the driver lacks them.
struct CompressedTextureFunctions {
    PFNGLCOMPRESSEDTEXIMAGE2DPROC compressedTexImage2D = nullptr;
    PFNGLCOMPRESSEDTEXSUBIMAGE2DPROC compressedTexSubImage2D = nullptr;
    PFNGLGETCOMPRESSEDTEXIMAGEPROC getCompressedTexImage = nullptr;
    PFNGLTEXIMAGE3DPROC texImage3D = nullptr;
};

// Fetches each entry point not fetched before; true when the first three are
// present. Render thread, with a context current.
bool LoadCompressedTextureFunctions();
// A copy of what has been fetched so far.
CompressedTextureFunctions GetCompressedTextureFunctions();
