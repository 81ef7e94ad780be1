/*
 * Applies positions and matrices to the fixed-function matrix stack, subtracting the render origin
 * in double precision so that GL receives small offsets.
 */
#include "render/CDefaultEffect.h"

#include <GL/glew.h>

void CDefaultEffect::Translate(double x, double y, double z) {
    const kmt::Vector3D local = kmt::Vector3D(x, y, z) - CurrentRenderOrigin();
    glTranslated(local.x, local.y, local.z);
}

void CDefaultEffect::MultMatrix(const float *matrix) {
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(matrix);
}

void CDefaultEffect::SetTransform(const float *matrix) {
    MultMatrix(matrix);
}
