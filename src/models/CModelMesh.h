#pragma once

#include <string>
#include <vector>

#include "core/CBoundingBox.h"
#include "core/Export.h"
#include "models/CModelSubmesh.h"

// The geometry of one model file, shared by every model of that file: one
// position and one normal buffer for all material parts, the parts, a
// mesh-level texture (first layer of two-layer parts), a box and a radius in
// model coordinates. Made by an importer plug-in, owned by the model cache.
class ORBELUNE_API CModelMesh {
public:
    CModelMesh();
    // Shallow: see CModelSubmesh's copy.
    CModelMesh(const CModelMesh &other);
    CModelMesh &operator=(const CModelMesh &) = delete;
    // The parts are not deleted here: Release does.
    ~CModelMesh();

    // Releases and deletes every part, the pending image and the texture.
    void Release();
    // Every part, lit, the colour ANDed with each part's.
    void Draw(unsigned long colour);
    // The mesh-level texture after an import, as CModelSubmesh::PrepareTexture.
    void PrepareTexture();

    CVertexBuffer positions{CVertexBuffer::VERTEX};
    CVertexBuffer normals{CVertexBuffer::NORMAL};
    std::vector<CModelSubmesh *> submeshes;
    std::wstring textureFileName;
    zktImage *pendingImage = nullptr;
    CTexture texture;
    CBoundingBox boundingBox;
    float radius = 0.0f;
};
