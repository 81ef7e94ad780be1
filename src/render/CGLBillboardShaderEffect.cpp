/*
 * Turns billboards on the GPU: SetTransform leaves the centre and z axis in the current texture
 * coordinates, which the shader reads for the vertices that follow, so it must be called before
 * they are sent.
 */
#include "render/CGLBillboardShaderEffect.h"

#include <GL/glew.h>

#include <cmath>

namespace {

// The view direction c is crossed with z to get x, then y is rebuilt so that the three axes are
// perpendicular. With c = (0, 10, 0) and z = (0, 0, 1), x is (1, 0, 0) and y is (0, 1, 0).
const char *const kBillboardVertexSource = R"(#version 120
uniform mat4 viewMatrix;
uniform vec4 scale;
void main() {
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec3 c = gl_MultiTexCoord1.xyz;
    vec3 y = normalize(c);
    vec3 z = normalize(gl_MultiTexCoord2.xyz);
    vec3 x = normalize(cross(y, z));
    y = normalize(cross(z, x));
    mat3 turn = mat3(x * scale.x, y * scale.y, z * scale.z);
    vec4 placed = vec4(turn * gl_Vertex.xyz + c, 1.0);
    gl_Position = gl_ProjectionMatrix * (viewMatrix * placed);
    gl_FrontColor = gl_Color;
}
)";

// Matrices are stored by columns, so column 1 starts at m[4]. A column (0, 3, 4) gives the scale
// 5.
float ColumnLength(const float *m, int column) {
    const float *c = m + 4 * column;
    return std::sqrt(c[0] * c[0] + c[1] * c[1] + c[2] * c[2]);
}

} // namespace

bool CGLBillboardShaderEffect::Init() {
    return BuildVertexProgram(kBillboardVertexSource);
}

void CGLBillboardShaderEffect::SetTransform(const float *m) {
    if (m_program)
        m_program->setUniform("scale", ColumnLength(m, 0), ColumnLength(m, 1), ColumnLength(m, 2),
                              0.0f);
    glMultiTexCoord3f(GL_TEXTURE1, m[12], m[13], m[14]);
    glMultiTexCoord3f(GL_TEXTURE2, m[8], m[9], m[10]);
}

void CGLBillboardShaderEffect::Translate(double x, double y, double z) {
    const kmt::Vector3D p(x, y, z);
    const kmt::Vector3D local = p - CurrentRenderOrigin();
    glMatrixMode(GL_MODELVIEW);
    glTranslated(local.x, local.y, local.z);
    // Taken from the full position, as the direction from the world's zero point is the vertical;
    // `local` would give the direction from the render origin.
    kmt::Vector3D axis = p;
    axis.Normalize();
    glMultiTexCoord3d(GL_TEXTURE1, 0.0, 0.0, 0.0);
    glMultiTexCoord3d(GL_TEXTURE2, axis.x, axis.y, axis.z);
}
