/*
 * Builds the water program and its reflection target and feeds the program its per-surface values.
 * The reflection pass comes first, then BeginWater, the uniform setters, the drawing and EndWater.
 * The setters write to whichever program is bound, so they belong between BeginWater and EndWater.
 * Without a program BeginWater and the setters do nothing.
 */
#include "render/DynamicWater.h"

#include <GL/glew.h>

namespace {

// With a unit Normal, looking straight down gives facing 0 and fresnel 0.2; a grazing view gives
// facing 1 and fresnel 0.8, so reflections strengthen towards the horizon.
const char *const kWaterVertexSource = R"(#version 120
uniform vec3 Eye;
uniform vec3 Normal;
uniform mat4 ModelViewProjection;
varying float fresnel;
varying vec4 clipPosition;
void main() {
    vec3 E = normalize(gl_Vertex.xyz - Eye);
    float facing = clamp(dot(E, Normal) + 1.0, 0.0, 1.0);
    fresnel = 0.2 + 0.6 * pow(facing, 4.0);
    gl_TexCoord[0] = gl_MultiTexCoord0;
    clipPosition = ModelViewProjection * gl_Vertex;
    gl_Position = ftransform();
}
)";

// On-screen points map to 0.1 to 0.9 of the reflection texture and the bump shifts that by at most
// 0.1 either way, so the lookup stays within 0 to 1.
const char *const kWaterFragmentSource = R"(#version 120
uniform vec4 WaterColor;
uniform sampler2D BumpMap;
uniform sampler2D ReflectMap;
varying float fresnel;
varying vec4 clipPosition;
void main() {
    vec2 reflection = 0.4 * clipPosition.xy / clipPosition.w + 0.5;
    vec4 bump = 2.0 * texture2D(BumpMap, gl_TexCoord[0].st) - 1.0;
    vec4 reflected = texture2D(ReflectMap, reflection + 0.1 * bump.xy);
    gl_FragColor = vec4(mix(WaterColor.rgb, reflected.rgb, fresnel), WaterColor.a);
}
)";

} // namespace

bool DynamicWater::Init() {
    if (!GLSLProgram::isSupported())
        return false;
    m_program = std::make_unique<GLSLProgram>();
    m_program->load(kWaterVertexSource, kWaterFragmentSource, false);
    if (!m_program->isLinked()) {
        m_program.reset();
        return false;
    }
    m_eyeLocation = m_program->findUniform("Eye");
    m_normalLocation = m_program->findUniform("Normal");
    m_colourLocation = m_program->findUniform("WaterColor");
    m_mvpLocation = m_program->findUniform("ModelViewProjection");
    const int bump = m_program->findUniform("BumpMap");
    const int reflect = m_program->findUniform("ReflectMap");
    // A negative location means the uniform wasn't found. All six are required, so the setters
    // need only test m_program.
    if (m_eyeLocation < 0 || m_normalLocation < 0 || m_colourLocation < 0 || m_mvpLocation < 0 ||
        bump < 0 || reflect < 0) {
        m_program.reset();
        return false;
    }
    // glUniform1i acts on the bound program, and the program keeps these texture units after
    // end().
    m_program->begin();
    glUniform1i(bump, 0);
    glUniform1i(reflect, 1);
    m_program->end();
    m_reflectionTexture = MakeWhiteTexture(kReflectionSize, GL_CLAMP_TO_EDGE);
    if (!m_reflectionTexture)
        return false;
    m_reflectionTarget.SetTarget(m_reflectionTexture, kReflectionSize, kReflectionSize);
    // The water works with or without the wave program.
    m_waves.Init();
    return true;
}

void DynamicWater::Release() {
    m_program.reset();
    m_eyeLocation = m_normalLocation = m_colourLocation = m_mvpLocation = -1;
    m_waves.Release();
    m_reflectionTarget.Release();
    // The target lets go of the texture before it is deleted, so it can't go on naming a dead one.
    m_reflectionTarget.SetTarget(0, 0, 0);
    DeleteTexture(m_reflectionTexture);
}

void DynamicWater::BeginReflection() {
    m_reflectionTarget.Begin();
}

void DynamicWater::EndReflection() {
    if (m_reflectionTarget.IsActive())
        m_reflectionTarget.End();
}

void DynamicWater::BeginWater() {
    if (m_program)
        m_program->begin();
}

void DynamicWater::EndWater() {
    // With GLEW glUseProgram is a function pointer, null when the driver lacks it.
    if (glUseProgram)
        glUseProgram(0);
}

void DynamicWater::SetWaterColor(float r, float g, float b, float a) {
    if (m_program)
        glUniform4f(m_colourLocation, r, g, b, a);
}

void DynamicWater::SetNormal(float x, float y, float z) {
    if (m_program)
        glUniform3f(m_normalLocation, x, y, z);
}

void DynamicWater::SetEye(float x, float y, float z) {
    if (m_program)
        glUniform3f(m_eyeLocation, x, y, z);
}

void DynamicWater::SetModelViewProjection(const float *matrix) {
    if (m_program)
        glUniformMatrix4fv(m_mvpLocation, 1, GL_FALSE, matrix);
}
