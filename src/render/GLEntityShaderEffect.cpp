/*
 * Places each vertex by three dot products with its model rows, then applies the view uniform and
 * the fixed-function projection.
 */
#include "render/GLEntityShaderEffect.h"

#include "render/CGLPseudoInstance.h"

namespace {

// World w is set to 1, so the model matrix's fourth row is dropped and only affine transforms
// work.
const char *const kEntityVertexSource = R"(#version 120
uniform mat4 viewMatrix;
void main() {
    gl_TexCoord[0] = gl_MultiTexCoord0;
    vec4 world = vec4(dot(gl_MultiTexCoord5, gl_Vertex), dot(gl_MultiTexCoord6, gl_Vertex),
                      dot(gl_MultiTexCoord7, gl_Vertex), 1.0);
    gl_Position = gl_ProjectionMatrix * (viewMatrix * world);
    gl_FrontColor = gl_Color;
}
)";

} // namespace

bool GLEntityShaderEffect::Init() {
    return BuildVertexProgram(kEntityVertexSource);
}

void GLEntityShaderEffect::SetTransform(const float *matrix) {
    SetModelRows(matrix);
}
