#include "scenelayer/CSceneBuilding.h"

#include <GL/glew.h>

#include "core/FrameValues.h"
#include "render/TextureFormat.h"

bool CSceneBuilding::DrawWithCM(const ColorRGBA &color, bool colorFirst) {
    CTexture *cm = GetTextureCM(0.0);
    if (!cm)
        return false;
    if ((m_attribute & 1) || color[3] < 255) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.001f);
    } else {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
    glDisable(GL_LIGHTING);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glEnable(GL_CULL_FACE);
    glCullFace(GL_BACK);
    glActiveTexture(GL_TEXTURE0);
    glClientActiveTexture(GL_TEXTURE0);
    const auto setColor = [&] {
        glColor4ub(GLubyte(color[0]), GLubyte(color[1]), GLubyte(color[2]), GLubyte(color[3]));
    };
    if (colorFirst)
        setColor();
    glEnable(GL_TEXTURE_2D);
    cm->Bind();
    m_positions.Enable(0);
    m_second.Enable(0);
    if (!colorFirst)
        setColor();
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
    glDrawArrays(GL_TRIANGLES, 0, GLsizei(m_sharedVertexCount));
    CurrentFrame().drawnVertices += m_sharedVertexCount;
    m_second.Disable();
    m_positions.Disable();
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
    glEnable(GL_LIGHTING);
    glEnable(GL_LIGHT0);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    DrawAllVertices(true);
    if (outline) {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
        glColor4f(0.2f, 0.2f, 0.2f, 1.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
        DrawAllVertices(false);
        glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
        glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    }
}

void CSceneBuilding::DrawBoundingVolume() {
    ScopedLock lock(*this);
    // A building with a CM texture stands in for itself by its box: the box
    // is cheaper and the CM batch covers nearly all of it.
    if (m_cm.GetState() != kTextureNoObject) {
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
