#pragma once

// The fixed-function state the scene models' drawing sets, named once for
// the primitives and the kinds. Render thread only.
#include <GL/glew.h>

#include "scenelayer/CScenePrimitive.h"

namespace modeldraw {

// The grey of the outlines drawn over sketches and untextured faces.
inline constexpr float kOutlineGrey = 0.2f;

inline void UseUnit(int unit) {
    glActiveTexture(GLenum(GL_TEXTURE0 + unit));
    glClientActiveTexture(GLenum(GL_TEXTURE0 + unit));
}

inline void SetLit(bool lit) {
    if (lit) {
        glEnable(GL_LIGHTING);
        glEnable(GL_LIGHT0);
    } else {
        glDisable(GL_LIGHTING);
        glDisable(GL_LIGHT0);
    }
}

inline void SetBlending(bool on) {
    if (on) {
        glEnable(GL_BLEND);
        glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
        glEnable(GL_ALPHA_TEST);
        glAlphaFunc(GL_GREATER, 0.001f);
    } else {
        glDisable(GL_BLEND);
        glDisable(GL_ALPHA_TEST);
    }
}

inline void SetFill() {
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
}

inline void SetColor(const ColorRGBA &color) {
    glColor4ub(GLubyte(color[0]), GLubyte(color[1]), GLubyte(color[2]), GLubyte(color[3]));
}

inline void ClampBoth() {
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

inline void Modulate() {
    glTexEnvi(GL_TEXTURE_ENV, GL_TEXTURE_ENV_MODE, GL_MODULATE);
}

// The grey outline drawn over what was just filled, then back to white fill.
template <class DrawAgain> inline void DrawOutline(DrawAgain drawAgain) {
    SetLit(false);
    glColor4f(kOutlineGrey, kOutlineGrey, kOutlineGrey, 1.0f);
    glPolygonMode(GL_FRONT_AND_BACK, GL_LINE);
    drawAgain();
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    SetFill();
}

} // namespace modeldraw
