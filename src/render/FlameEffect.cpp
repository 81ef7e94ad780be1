/*
 * Turns time-scrolled noise into a heat value per pixel and looks that up in a 1D colour ramp on
 * texture unit 1. Update and the setters only store the time and parameters; they reach the shader
 * when SetUniforms runs. The ramp texture is made in OnProgramReady and lives until ReleaseExtra.
 */
#include "render/FlameEffect.h"

#include <GL/glew.h>

#include <algorithm>

namespace {

// Heat falls with s squared and with t: by default the middle column has 0.05 + n - 0.6t, while at
// s = 1 the 0.05 becomes 0.05 x (1 - 18.6) = -0.88. The clamp keeps the lookup off the ramp's
// ends, where the repeating, linearly filtered texture would blend both ends together.
const char *const kFlameFragmentSource = R"(#version 120
uniform sampler3D noiseTex;
uniform sampler1D FlameTex;
uniform float fTime;
uniform float sideFade;
uniform float sideFadeSharpness;
uniform float wobbleScale;
uniform float burnSpeed;
uniform float yFade;
uniform float xScale;
uniform float yScale;
void main() {
    float s = gl_TexCoord[0].s;
    float t = gl_TexCoord[0].t;
    float wobble = sin(fTime + 2.0 * cos(6.0 * s + fTime) + 7.0 * (1.0 - t) * (1.0 - t));
    vec3 coordinate = vec3(xScale * s + wobbleScale * (t + 1.0) * wobble,
                           yScale * t - burnSpeed * fTime, 0.1 * fTime);
    float n = texture3D(noiseTex, coordinate).r;
    float heat = clamp(sideFadeSharpness * (1.0 - sideFade * s * s) + n - yFade * t, 0.01, 0.99);
    gl_FragColor = texture1D(FlameTex, heat);
}
)";

constexpr int kRampUnit = 1;

bool InRange(float value, float low, float high) {
    return value >= low && value <= high;
}

// Rejects instead of clamping: a burn speed of 1.2 leaves the former value, and so does NaN, which
// fails both comparisons.
void SetIfInRange(float &field, float value, float low, float high) {
    if (InRange(value, low, high))
        field = value;
}

float Ramp(float x, float start, float width) {
    return std::clamp((x - start) / width, 0.0f, 1.0f);
}

} // namespace

FlameEffect::FlameEffect() : NoiseTextureEffect(kFlameFragmentSource) {}

// The unsigned difference survives a wrap of the clock: a first update at 4294967000 and a later
// one at 704 are 1000 ms apart, so the time is 1.0.
void FlameEffect::Update(uint32_t clockMs) {
    if (!m_started) {
        m_started = true;
        m_firstUpdate = clockMs;
    }
    m_time = float(clockMs - m_firstUpdate) / 1000.0f;
}

// The time is taken unchecked and holds until the next Update overwrites it.
void FlameEffect::SetParameters(float time, const Parameters &p) {
    m_time = time;
    SetIfInRange(m_parameters.sideFade, p.sideFade, 0.0f, 30.0f);
    SetIfInRange(m_parameters.sideFadeSharpness, p.sideFadeSharpness, 0.0f, 1.0f);
    SetIfInRange(m_parameters.wobbleScale, p.wobbleScale, 0.0f, 1.0f);
    SetIfInRange(m_parameters.burnSpeed, p.burnSpeed, 0.0f, 1.0f);
    SetIfInRange(m_parameters.yFade, p.yFade, 0.0f, 2.0f);
    SetIfInRange(m_parameters.xScale, p.xScale, 0.0f, 3.0f);
    SetIfInRange(m_parameters.yScale, p.yScale, 0.0f, 1.5f);
}

void FlameEffect::SetBurnSpeed(float speed) {
    SetIfInRange(m_parameters.burnSpeed, speed, 0.0f, 1.0f);
}

void FlameEffect::SetSideFadeSlider(float x) {
    if (InRange(x, 0.0f, 1.0f))
        m_parameters.sideFade = 30.0f * x;
}

// The channels rise one after another, red first and blue last. Texel 128 has x = 0.502: red is
// full, green is 0.603, blue is 0 and alpha is 1.5 x 0.656 = 0.984, which truncates to the bytes
// 255, 153, 0, 250.
void FlameEffect::BuildRamp(uint8_t (&texels)[256 * 4]) {
    for (int i = 0; i < 256; ++i) {
        const float x = float(i) / 255.0f;
        const float red = Ramp(x, 0.0314f, 0.1886f);
        const float green = Ramp(x, 0.157f, 0.572f);
        const float blue = Ramp(x, 0.729f, 0.271f);
        const float alpha = std::min(1.0f, 1.5f * (0.3f * red + 0.59f * green + 0.11f * blue));
        const float values[4] = {red, green, blue, alpha};
        for (int c = 0; c < 4; ++c)
            texels[i * 4 + c] = uint8_t(255.0f * values[c]);
    }
}

// The uniform calls write to the program in use, so this one must be bound on entry. The sampler's
// unit never changes and is therefore set here, not in SetUniforms.
void FlameEffect::OnProgramReady() {
    SetUniforms();
    uint8_t texels[256 * 4];
    BuildRamp(texels);
    glGenTextures(1, &m_ramp);
    glBindTexture(GL_TEXTURE_1D, m_ramp);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, 256, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels);
    glBindTexture(GL_TEXTURE_1D, 0);
    const int location = m_program->findUniform("FlameTex");
    if (location >= 0)
        glUniform1i(location, kRampUnit);
}

// Leaves unit 1 active, as UnbindExtraTextures does; code that needs another unit must select it.
void FlameEffect::BindExtraTextures() {
    glActiveTexture(GL_TEXTURE0 + kRampUnit);
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, m_ramp);
}

void FlameEffect::UnbindExtraTextures() {
    glActiveTexture(GL_TEXTURE0 + kRampUnit);
    glBindTexture(GL_TEXTURE_1D, 0);
    glDisable(GL_TEXTURE_1D);
}

void FlameEffect::QuadCoordinates(float (&st)[4][2]) const {
    // Lower left, lower right, upper right, upper left.
    const float flame[4][2] = {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}};
    for (int i = 0; i < 4; ++i) {
        st[i][0] = flame[i][0];
        st[i][1] = flame[i][1];
    }
}

void FlameEffect::SetUniforms() {
    SetUniform("fTime", m_time);
    SetUniform("sideFade", m_parameters.sideFade);
    SetUniform("sideFadeSharpness", m_parameters.sideFadeSharpness);
    SetUniform("wobbleScale", m_parameters.wobbleScale);
    SetUniform("burnSpeed", m_parameters.burnSpeed);
    SetUniform("yFade", m_parameters.yFade);
    SetUniform("xScale", m_parameters.xScale);
    SetUniform("yScale", m_parameters.yScale);
}

void FlameEffect::ReleaseExtra() {
    if (m_ramp)
        glDeleteTextures(1, &m_ramp);
    m_ramp = 0;
}
