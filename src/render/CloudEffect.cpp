/*
 * Draws clouds by scrolling a lookup through a 3D noise texture and turning the noise into white
 * of varying opacity. The setters only store values, and SetUniforms hands them to the program.
 */
#include "render/CloudEffect.h"

namespace {

// With the default scale 3.6 and bias -1.3, noise up to about 0.36 gives opaque white and noise
// above about 0.64 full transparency.
const char *const kCloudFragmentSource = R"(#version 120
uniform sampler3D noiseTex;
uniform float fTime;
uniform float cloudSpeed;
uniform float noiseSpeed;
uniform float noiseScale;
uniform float noiseBias;
void main() {
    vec3 coordinate = gl_TexCoord[0].xyz;
    coordinate.xy += cloudSpeed * fTime;
    coordinate.z += noiseSpeed * fTime;
    float n = texture3D(noiseTex, coordinate).r;
    float w = clamp(noiseScale * n + noiseBias, 0.0, 1.0);
    gl_FragColor = mix(vec4(1.0), vec4(0.0), w);
}
)";

// NaN fails both comparisons, so it takes the fallback too.
float InRangeOr(float value, float low, float high, float fallback) {
    return value >= low && value <= high ? value : fallback;
}

} // namespace

CloudEffect::CloudEffect() : NoiseTextureEffect(kCloudFragmentSource) {}

void CloudEffect::SetParameters(float time, float cloudSpeed, float noiseSpeed, float noiseScale,
                                float noiseBias) {
    m_time = time;
    m_cloudSpeed = InRangeOr(cloudSpeed, 0.0f, 0.2f, 0.052f);
    m_noiseSpeed = InRangeOr(noiseSpeed, 0.0f, 0.1f, 0.025f);
    m_noiseScale = InRangeOr(noiseScale, -5.0f, 5.0f, 3.6f);
    m_noiseBias = InRangeOr(noiseBias, -5.0f, 5.0f, -1.3f);
}

// Unlike SetParameters, this accepts up to 1 and keeps the old speed on a bad value.
void CloudEffect::SetCloudSpeed(float speed) {
    m_cloudSpeed = InRangeOr(speed, 0.0f, 1.0f, m_cloudSpeed);
}

// The inverse of GetBiasSlider: 0.35 stores -1.3. Outside 0 to 1 nothing changes.
void CloudEffect::SetBiasSlider(float x) {
    if (x >= 0.0f && x <= 1.0f)
        m_noiseBias = 2.0f * x - 2.0f;
}

void CloudEffect::SetUniforms() {
    SetUniform("fTime", m_time);
    SetUniform("cloudSpeed", m_cloudSpeed);
    SetUniform("noiseSpeed", m_noiseSpeed);
    SetUniform("noiseScale", m_noiseScale);
    SetUniform("noiseBias", m_noiseBias);
}
