#pragma once

#include <cstdint>
#include <string>

#include "core/Export.h"
#include "render/CImageLoader.h"
#include "render/CTexture.h"
#include "render/CVertexBuffer.h"

class CModelMesh;

// One material part of a model mesh: a run of the mesh's shared position and
// normal buffers (first float and vertex count), its texture coordinates,
// colour, opacity and texture, and optionally an index list. Importers fill
// it; the engine draws it on the render thread only.
class ORBELUNE_API CModelSubmesh {
public:
    CModelSubmesh();
    // Shallow: buffers, texture handle and names are copied; pending image,
    // index array and buffer and mesh pointers are shared with `other`.
    CModelSubmesh(const CModelSubmesh &other);
    CModelSubmesh &operator=(const CModelSubmesh &) = delete;
    ~CModelSubmesh();

    // Deletes the pending image and the index array, releases the texture.
    void Release();

    // One texture layer, lit.
    void Draw(unsigned long colour);
    // Two layers: `firstLayer` (the mesh texture, second coordinates) under
    // the part's own texture (first coordinates); unlit.
    void Draw(unsigned long colour, CTexture &firstLayer);
    // Indexed triangles straight from the buffers' client memory.
    void DrawWithIndex(unsigned long colour, bool unused = false);
    // Blending, alpha test, texturing and wrap modes of the part.
    void SetTexParam(unsigned long colour);
    // After an import: a pending image is handed to a new anonymous texture;
    // else a named texture file that exists is decoded unless the shared
    // texture of that name is uploaded already. Never fails the import.
    void PrepareTexture();

    // 1 one texture layer; 2 also second coordinates over the mesh texture.
    uint8_t layerCount = 1;
    // Bit 0 repeat in s (else clamp to edge), bit 1 the same in t.
    uint8_t wrapFlags = 0;
    std::wstring textureFileName;
    zktImage *pendingImage = nullptr;
    CTexture texture;
    // RGBA bytes in memory order (red in the low byte, alpha in the top).
    uint32_t colour = 0xFFFFFFFFu;
    float opacity = 1.0f;
    CVertexBuffer *positions = nullptr;
    CVertexBuffer *normals = nullptr;
    CModelMesh *mesh = nullptr;
    int vertexCount = 0;
    int normalCount = 0;
    int positionOffset = 0;
    int normalOffset = 0;
    CVertexBuffer coordinates{CVertexBuffer::TEXCOORD};
    CVertexBuffer secondCoordinates{CVertexBuffer::TEXCOORD};
    int indexCount = 0;
    // Triangles relative to the part's first vertex (array new, owned).
    uint32_t *indices = nullptr;

private:
    // Lighting and colour on, the pending image handed over; whether the
    // part's texture can be drawn.
    bool BeginLitPart(unsigned long colour);
};

// A private copy of a decoded image (pixels by array new) waiting for its
// upload; null when the image is not valid.
ORBELUNE_API zktImage *CopyPendingImage(const zktImage &decoded);
ORBELUNE_API void DeletePendingImage(zktImage *&image);
// Stages a pending image into an empty texture (shrunk first when above
// 0x300000 bytes of RGB or 0x400000 of RGBA) and frees it once the texture
// is uploaded.
ORBELUNE_API void UploadPendingImage(CTexture &texture, zktImage **image);
