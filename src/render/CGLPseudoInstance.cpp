/*
 * Draws models without touching the matrix stack: SetTransform puts the model matrix into current
 * texture coordinates, which hold for all vertices sent until the next call, so it must precede
 * the model's geometry.
 */
#include "render/CGLPseudoInstance.h"

#include <GL/glew.h>

#include "core/LogFile.h"

namespace {

// Each dot product of a row and the vertex gives one world coordinate. The result's w is fixed at
// 1, so the matrix's bottom row is taken to be 0, 0, 0, 1.
const char *const kPseudoInstanceVertexSource = R"(#version 120
uniform mat4 viewMatrix;
void main() {
    gl_TexCoord[0] = gl_MultiTexCoord0;
    gl_TexCoord[1] = gl_MultiTexCoord1;
    gl_TexCoord[2] = gl_MultiTexCoord2;
    vec4 row0 = gl_MultiTexCoord5;
    vec4 row1 = gl_MultiTexCoord6;
    vec4 row2 = gl_MultiTexCoord7;
    vec4 world = vec4(dot(row0, gl_Vertex), dot(row1, gl_Vertex), dot(row2, gl_Vertex), 1.0);
    gl_Position = gl_ProjectionMatrix * (viewMatrix * world);
    vec3 n = normalize(vec3(dot(row0.xyz, gl_Normal), dot(row1.xyz, gl_Normal),
                            dot(row2.xyz, gl_Normal)));
    n = mat3(viewMatrix) * n;
    float a = max(0.0, dot(n, gl_LightSource[0].position.xyz));
    float h = max(0.0, dot(n, gl_LightSource[0].halfVector.xyz));
    float p = a == 0.0 ? 0.0 : pow(h, gl_FrontMaterial.shininess);
    vec4 diffuse = gl_LightSource[0].diffuse * a;
    vec4 specular = gl_LightSource[0].specular * p;
    vec4 c = gl_Color;
    gl_FrontColor = vec4(c.rgb * (gl_LightSource[0].ambient.x + 0.2) + c.rgb * diffuse.x +
                         c.rgb * specular.x, c.a);
}
)";

} // namespace

// Gathers rows from a matrix stored by columns, with the translation last. For a shift of 5 along
// x, row 0 is (1, 0, 0, 5), and the vertex (1, 2, 3, 1) gets x = 1 + 5 = 6.
void SetModelRows(const float *m) {
    glMultiTexCoord4f(GL_TEXTURE5, m[0], m[4], m[8], m[12]);
    glMultiTexCoord4f(GL_TEXTURE6, m[1], m[5], m[9], m[13]);
    glMultiTexCoord4f(GL_TEXTURE7, m[2], m[6], m[10], m[14]);
}

bool CGLPseudoInstance::Init() {
    // The build can return true although the compile failed, so the program itself is asked as
    // well.
    if (BuildVertexProgram(kPseudoInstanceVertexSource) && m_program->isValid()) {
        g_reportLog.InfoA("PseudoInstance Create Success");
        return true;
    }
    g_reportLog.InfoA("PseudoInstance Create Failed");
    return false;
}

void CGLPseudoInstance::SetTransform(const float *matrix) {
    SetModelRows(matrix);
}
