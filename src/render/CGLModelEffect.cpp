/*
 * Multiplies the model's matrix onto the current modelview matrix.
 */
#include "render/CGLModelEffect.h"

#include <GL/glew.h>

void CGLModelEffect::SetTransform(const float *matrix) {
    glMatrixMode(GL_MODELVIEW);
    glMultMatrixf(matrix);
}
