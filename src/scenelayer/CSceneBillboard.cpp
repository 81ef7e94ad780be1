/*
 * Draws a billboard by passing each kind of draw to its primitives in list order under the model's
 * lock; the CM draw is the ordinary one, and the bounding volume is the untextured primitives.
 */
#include "scenelayer/CSceneBillboard.h"

void CSceneBillboard::Draw(double distance, const ColorRGBA &color) {
    ScopedLock lock(*this);
    for (CScenePrimitive *primitive : m_primitives)
        primitive->Draw(distance, color);
}

void CSceneBillboard::DrawUseCM(double distance, const ColorRGBA &color) {
    Draw(distance, color);
}

void CSceneBillboard::DrawSketch(bool outline) {
    ScopedLock lock(*this);
    for (CScenePrimitive *primitive : m_primitives)
        primitive->DrawSketch(outline);
}

void CSceneBillboard::DrawNoTexture() {
    ScopedLock lock(*this);
    for (CScenePrimitive *primitive : m_primitives)
        primitive->DrawNoTexture(nullptr, false, false, true);
}

void CSceneBillboard::DrawBoundingVolume() {
    DrawNoTexture();
}
