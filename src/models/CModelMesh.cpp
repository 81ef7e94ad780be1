/*
 * Draws the parts of one model mesh and frees them. Draw hands the mesh-level image to its texture
 * and then chooses a drawing path part by part. Release deletes the parts and has to run before
 * the mesh goes, because the destructor leaves them alone.
 */
#include "models/CModelMesh.h"

#include <GL/glew.h>

namespace {
constexpr unsigned char kUploaded = 5;
} // namespace

CModelMesh::CModelMesh() {
    positions.SetType(CVertexBuffer::VERTEX);
    normals.SetType(CVertexBuffer::NORMAL);
    boundingBox.MakeInvalid();
}

CModelMesh::CModelMesh(const CModelMesh &other)
    : positions(other.positions), normals(other.normals), submeshes(other.submeshes),
      textureFileName(other.textureFileName), pendingImage(other.pendingImage),
      texture(other.texture), boundingBox(other.boundingBox), radius(other.radius) {}

CModelMesh::~CModelMesh() = default;

void CModelMesh::Release() {
    for (CModelSubmesh *submesh : submeshes) {
        submesh->Release();
        delete submesh;
    }
    submeshes.clear();
    DeletePendingImage(pendingImage);
    texture.Release();
}

void CModelMesh::PrepareTexture() {
    // The same steps as a part's: the mesh texture has the same fields.
    CModelSubmesh part;
    part.textureFileName = textureFileName;
    part.pendingImage = pendingImage;
    part.texture = texture;
    part.PrepareTexture();
    pendingImage = part.pendingImage;
    texture = part.texture;
    part.pendingImage = nullptr;
}

void CModelMesh::Draw(unsigned long colour) {
    UploadPendingImage(texture, &pendingImage);
    // Brings normals back to unit length under a uniformly scaled model matrix, so lighting keeps
    // its strength.
    glEnable(GL_RESCALE_NORMAL);
    // Until the mesh texture is uploaded, a two-layer part is drawn by one of the single-layer
    // paths below, without its bottom layer.
    const bool meshTextureReady = texture.GetState() == kUploaded;
    for (CModelSubmesh *submesh : submeshes) {
        if (submesh->layerCount == 2 && meshTextureReady)
            submesh->Draw(colour, texture);
        else if (submesh->indices)
            submesh->DrawWithIndex(colour);
        else
            submesh->Draw(colour);
    }
    glDisable(GL_RESCALE_NORMAL);
}
