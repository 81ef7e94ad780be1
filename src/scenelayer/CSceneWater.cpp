/*
 * Derives flat texture coordinates from a water model's vertex positions once the base class has
 * read it, then draws its primitives untextured. The draws differ only in whether they pass a
 * colour and whether they first select texture unit 0.
 */
#include "scenelayer/CSceneWater.h"

#include <GL/glew.h>

bool CSceneWater::Read(CMemoryStream &stream, uint8_t version) {
    if (!CSceneModel::Read(stream, version))
        return false;
    ScopedLock lock(*this);
    const float *positions = m_positions.GetPointer();
    for (CScenePrimitive *primitive : m_primitives) {
        const float *p = positions + primitive->GetFirstVertex();
        std::vector<float> planar(size_t(primitive->GetVertexCount()) * 2);
        for (size_t v = 0; v < primitive->GetVertexCount(); ++v) {
            // Height is dropped: a vertex at (25, -5, 3) gets (2.5, -0.5), and vertices straight
            // above one another share coordinates.
            planar[2 * v] = p[3 * v] / kRepeatMetres;
            planar[2 * v + 1] = p[3 * v + 1] / kRepeatMetres;
        }
        primitive->m_ownCoordinates.LoadData(planar);
    }
    return true;
}

void CSceneWater::Draw(double, const ColorRGBA &color) {
    ScopedLock lock(*this);
    // Texture coordinate arrays set from here on go to unit 0, whichever unit was selected before.
    glClientActiveTexture(GL_TEXTURE0);
    for (CScenePrimitive *primitive : m_primitives)
        primitive->DrawNoTexture(&color, true, false, false);
}

void CSceneWater::DrawUseCM(double, const ColorRGBA &color) {
    ScopedLock lock(*this);
    for (CScenePrimitive *primitive : m_primitives)
        primitive->DrawNoTexture(&color, true, false, false);
}

void CSceneWater::DrawNoTexture() {
    ScopedLock lock(*this);
    for (CScenePrimitive *primitive : m_primitives)
        primitive->DrawNoTexture(nullptr, true, false, false);
}

void CSceneWater::DrawBoundingVolume() {
    // Takes no lock itself, as the call does.
    DrawNoTexture();
}
