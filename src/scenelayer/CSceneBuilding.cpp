/*
 * Draws a building as one batch of shared vertices with its CM texture or, without that texture,
 * primitive by primitive. Both coloured draws try DrawWithCM first and fall back when it returns
 * false, which it does before setting any draw state of its own. The sketch draws use no texture
 * and share the same vertices.
 */
#include "scenelayer/CSceneBuilding.h"

#include <GL/glew.h>

#include "core/FrameValues.h"
#include "render/TextureFormat.h"
#include "scenelayer/ModelDrawState.h"

using namespace modeldraw;

bool CSceneBuilding::DrawWithCM(const ColorRGBA &color, bool colorFirst) {
    CTexture *cm = GetTextureCM(0.0);
    if (!cm)
        return false;
    // Bit 0 of the attribute or an alpha below 255 turns blending on, so a building fading in at
    // alpha 127 is blended even when that bit is clear.
    SetBlending((m_attribute & 1) || color[3] < 255);
    SetLit(false);
    SetFill();
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    UseUnit(0);
    if (colorFirst)
        SetColor(color);
    glEnable(GL_TEXTURE_2D);
    cm->Bind();
    m_positions.Enable(0);
    m_second.Enable(0);
    if (!colorFirst)
        SetColor(color);
    Modulate();
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_sharedVertexCount));
    CurrentFrame().drawnVertices += m_sharedVertexCount;
    m_second.Disable();
    m_positions.Disable();
    // The flag also decides the state left behind: texturing goes off again when the colour was
    // set first, and otherwise stays on.
    if (colorFirst)
        glDisable(GL_TEXTURE_2D);
    return true;
}

void CSceneBuilding::Draw(double distance, const ColorRGBA &color) {
    ScopedLock lock(*this);
    if (DrawWithCM(color, false))
        return;
    for (CScenePrimitive *primitive : m_primitives)
        primitive->Draw(distance, color);
}

void CSceneBuilding::DrawUseCM(double distance, const ColorRGBA &color) {
    ScopedLock lock(*this);
    if (DrawWithCM(color, true))
        return;
    for (CScenePrimitive *primitive : m_primitives)
        primitive->Draw(distance, color);
}

void CSceneBuilding::DrawNoTexture() {
    DrawSketch(false);
}

void CSceneBuilding::DrawSketch(bool outline) {
    ScopedLock lock(*this);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    SetLit(true);
    SetFill();
    DrawAllVertices(true);
    if (outline)
        DrawOutline([this] { DrawAllVertices(false); });
}

void CSceneBuilding::DrawBoundingVolume() {
    ScopedLock lock(*this);
    // A building whose CM texture comes by id stands in for itself by its
    // box: the box is cheaper and the CM batch covers nearly all of it. An
    // embedded CM (no id) is tested by its own vertices.
    if (m_cm.GetID() != 0) {
        m_box.Draw(1.0f, 1.0f, 1.0f, 1.0f, true);
        return;
    }
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glDisable(GL_TEXTURE_2D);
    glDisable(GL_BLEND);
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    DrawAllVertices(false);
}
