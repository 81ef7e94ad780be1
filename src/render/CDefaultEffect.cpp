#include "render/CDefaultEffect.h"

#include <GL/glew.h>

void PushModelview() {
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
}

void PopModelview() {
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
}

void CDefaultEffect::PushMatrix() {
    PushModelview();
}

void CDefaultEffect::PopMatrix() {
    PopModelview();
}

void CDefaultEffect::Translate(double x, double y, double z) {
    const kmt::Vector3D local = kmt::Vector3D(x, y, z) - CurrentRenderOrigin();
    glTranslated(local.x, local.y, local.z);
}

void CDefaultEffect::MultMatrix(const float *matrix) {
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(matrix);
}

void CDefaultEffect::SetTransform(const float *matrix) {
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(matrix);
}
