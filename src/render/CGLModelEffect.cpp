#include "render/CGLModelEffect.h"

#include <GL/glew.h>

#include "render/CDefaultEffect.h"

void CGLModelEffect::PushMatrix() {
    PushModelview();
}

void CGLModelEffect::PopMatrix() {
    PopModelview();
}

void CGLModelEffect::SetTransform(const float *matrix) {
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(matrix);
}
