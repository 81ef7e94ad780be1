/*
 * Sums sixteen moving waves into a tiling slope map on the GPU. Init makes the random waves, the
 * textures, the render target and, where shaders are supported, the program. Update then moves the
 * phases and the one fading weight on the CPU, and RenderBumpMap passes both to the shader as
 * uniforms and draws one quad into the bump texture. The cosine texture holds the wave profile, so
 * the fragment shader only looks up and adds.
 */
#include "render/WaterWaves.h"

#include <GL/glew.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/MathConstants.h"
#include "core/RandomSource.h"

namespace {

std::string WaveVertexSource() {
    std::string s = "#version 120\n";
    for (int i = 0; i < WaterWaves::kWaveCount; ++i)
        s += "uniform vec4 rot" + std::to_string(i) + ";\n";
    s += "void main() {\n    vec4 tc = gl_MultiTexCoord0;\n";
    // kx * s + ky * t + phase for each wave, four to a coordinate set.
    for (int group = 0; group < 4; ++group) {
        s += "    gl_TexCoord[" + std::to_string(group) + "] = vec4(";
        for (int j = 0; j < 4; ++j)
            s += std::string(j ? ", " : "") + "dot(tc, rot" + std::to_string(group * 4 + j) + ")";
        s += ");\n";
    }
    s += "    gl_Position = gl_Vertex;\n}\n";
    return s;
}

// Red and green stay within 0 to 1: a coefficient is at most 0.25, sixteen of them sum to at most
// 4, and 0.125 of that is 0.5 either side of the base 4 * 0.125 = 0.5. Blue and alpha add up to
// more than 1 and saturate.
std::string WaveFragmentSource() {
    std::string s = "#version 120\nuniform sampler1D CosineLUT;\n";
    for (int i = 0; i < WaterWaves::kWaveCount; ++i)
        s += "uniform vec4 cCoef" + std::to_string(i) + ";\n";
    s += "void main() {\n    vec4 R = vec4(0.125, 0.125, 1.0, 1.0);\n    vec4 sum = 4.0 * R;\n";
    const char *components = "xyzw";
    for (int group = 0; group < 4; ++group) {
        s += "    sum += R * (";
        for (int j = 0; j < 4; ++j) {
            const int wave = group * 4 + j;
            s += std::string(j ? " + " : "") + "cCoef" + std::to_string(wave) +
                 " * (2.0 * texture1D(CosineLUT, gl_TexCoord[" + std::to_string(group) + "]." +
                 components[j] + ") - 1.0)";
        }
        s += ");\n";
    }
    s += "    gl_FragColor = sum;\n}\n";
    return s;
}

const std::string &VertexSource() {
    static const std::string source = WaveVertexSource();
    return source;
}

const std::string &FragmentSource() {
    static const std::string source = WaveFragmentSource();
    return source;
}

} // namespace

uint32_t MakeWhiteTexture(int size, int wrap) {
    GLuint texture = 0;
    glGenTextures(1, &texture);
    if (!texture)
        return 0;
    const std::vector<uint8_t> white(size_t(size) * size * 4, 255);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, size, size, 0, GL_RGBA, GL_UNSIGNED_BYTE, white.data());
    glBindTexture(GL_TEXTURE_2D, 0);
    return texture;
}

void DeleteTexture(uint32_t &texture) {
    if (texture)
        glDeleteTextures(1, &texture);
    texture = 0;
}

void WaterWaves::Init() {
    // Release comes first because the assignment below overwrites the texture names, which would
    // leak them. That assignment also zeroes m_lastUpdate, so the next Update only records the
    // time.
    Release();
    *this = WaterWaves();
    for (int i = 0; i < kWaveCount; ++i)
        GenerateWave(i);
    m_bumpTexture = MakeWhiteTexture(kMapSize, GL_REPEAT);
    m_bumpTarget = std::make_unique<CRenderToTexture>();
    m_bumpTarget->SetTarget(m_bumpTexture, kMapSize, kMapSize);
    BuildCosineTexture();
    BuildProgram();
}

void WaterWaves::Release() {
    m_program.reset();
    m_bumpTarget.reset();
    DeleteTexture(m_bumpTexture);
    DeleteTexture(m_cosineTexture);
}

void WaterWaves::GenerateWave(int i) {
    const double u1 = RandomSource::Signed(), u2 = RandomSource::Signed(),
                 u3 = RandomSource::Unit();
    Wave &w = m_waves[size_t(i)];
    const double theta = m_directionSpread * u1 * kmt::math::kDegToRad;
    const double x = std::sin(theta) * m_windY - std::cos(theta) * m_windX;
    const double y = std::cos(theta) * m_windY + std::sin(theta) * m_windX;
    const double shortest = m_shortestFactor * kMapSize / m_textureScale;
    const double longest = m_longestFactor * kMapSize / m_textureScale;
    // With the defaults the lengths run from 2 * 256 / 25 = 20.48 texels for wave 0 to 102.4 for
    // wave 15, about 12.5 down to 2.5 waves across the map.
    const double length = shortest + (longest - shortest) * i / (kWaveCount - 1);
    const double waves = kMapSize / length;
    // Whole frequencies (rounded half away from zero) so the wave tiles the map.
    w.kx = float(std::round(waves * x));
    w.ky = float(std::round(waves * y));
    // Rounding changed length and direction, so both are derived again from kx and ky. Two zeros
    // would divide by zero; the defaults rule that out, since the larger part of a unit direction
    // is at least 0.707 and 2.5 * 0.707 = 1.77 rounds to 2.
    const double n = 1.0 / std::sqrt(double(w.kx) * w.kx + double(w.ky) * w.ky);
    w.length = float(kMapSize * n);
    w.directionX = float(w.kx * n);
    w.directionY = float(w.ky * n);
    w.phase = float(u3);
    w.weight = 1.0f;
    // Periods a second fall with the square root of the length, as for deep-water waves: four
    // times the length halves them.
    w.speed =
        float((1.0 + m_speedSpread * u2) / (3.0 * std::sqrt(w.length / (60.0 * kmt::math::kPi))));
}

bool WaterWaves::Update(uint32_t now) {
    // The first call, and one after the clock went back, only records the time.
    if (m_lastUpdate == 0 || m_lastUpdate >= now) {
        m_lastUpdate = now;
        return false;
    }
    const float dt = float(now - m_lastUpdate) * 0.001f;
    for (int i = 0; i < kWaveCount; ++i) {
        Wave &w = m_waves[size_t(i)];
        if (i == m_fadeIndex) {
            w.weight += dt * m_fadeRate;
            if (w.weight < 0.0f) {
                // GenerateWave sets the weight to 1, so the 0 must follow it. The swap is made
                // while the wave adds nothing to the sum.
                GenerateWave(i);
                w.weight = 0.0f;
                m_fadeRate = -m_fadeRate;
            } else if (w.weight > 1.0f) {
                w.weight = 1.0f;
                m_fadeIndex = (m_fadeIndex + 1) % kWaveCount;
                m_fadeRate = -m_fadeRate;
            }
        }
        w.phase -= dt * w.speed;
        // Dropping whole periods changes nothing in the repeating lookup and keeps the phase
        // between -1 and 1, where a float stays precise: -1.2 becomes -0.2.
        w.phase -= std::trunc(w.phase);
    }
    m_lastUpdate = now;
    return true;
}

// Stores one period of cos(a) * b, which is, up to a constant factor, the slope of the raised sine
// to the power m_cosineExponent + 1. For texel 0 with exponent 1, b is 0.5, and (1 * 0.5 * 0.5 +
// 0.5) * 255.999 = 191.999 is stored as 191. The factor 255.999 keeps a full 1.0 at 255 instead of
// overflowing the byte.
void WaterWaves::BuildCosineTexture() {
    std::vector<uint8_t> texels(size_t(kMapSize) * 4);
    for (int i = 0; i < kMapSize; ++i) {
        const double a = 2.0 * kmt::math::kPi * i / 255.0;
        const double b = std::pow(0.5 * std::sin(a) + 0.5, m_cosineExponent);
        const uint8_t v = uint8_t(((std::cos(a) * b) * 0.5 + 0.5) * 255.999);
        texels[size_t(i) * 4 + 0] = v;
        texels[size_t(i) * 4 + 1] = v;
        texels[size_t(i) * 4 + 2] = 255;
        texels[size_t(i) * 4 + 3] = 255;
    }
    glGenTextures(1, &m_cosineTexture);
    glBindTexture(GL_TEXTURE_1D, m_cosineTexture);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_1D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexImage1D(GL_TEXTURE_1D, 0, GL_RGBA, kMapSize, 0, GL_RGBA, GL_UNSIGNED_BYTE, texels.data());
    glBindTexture(GL_TEXTURE_1D, 0);
}

void WaterWaves::BuildProgram() {
    if (!GLSLProgram::isSupported())
        return;
    auto program = std::make_unique<GLSLProgram>();
    program->load(VertexSource(), FragmentSource(), false);
    // m_program is set only after linking succeeds; while it is null, RenderBumpMap draws the quad
    // without a program of its own.
    if (!program->isLinked())
        return;
    for (int i = 0; i < kWaveCount; ++i) {
        m_rotLocations[size_t(i)] = program->findUniform("rot" + std::to_string(i));
        m_coefLocations[size_t(i)] = program->findUniform("cCoef" + std::to_string(i));
    }
    m_program = std::move(program);
}

void WaterWaves::RenderBumpMap() {
    if (m_program) {
        m_program->begin();
        for (int i = 0; i < kWaveCount; ++i) {
            const Wave &w = m_waves[size_t(i)];
            glUniform4f(m_rotLocations[size_t(i)], w.kx, w.ky, 0.0f, w.phase);
            glUniform4f(m_coefLocations[size_t(i)], 0.25f * w.weight * w.directionX,
                        0.25f * w.weight * w.directionY, 1.0f, 1.0f);
        }
    }
    // Saves bindings, enables and the matrix mode for the caller. The matrices are not attributes,
    // so they are pushed separately.
    glPushAttrib(GL_ALL_ATTRIB_BITS);
    if (m_bumpTarget)
        m_bumpTarget->Begin();
    // The quad is given in clip space.
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glDisable(GL_DEPTH_TEST);
    glDepthMask(GL_FALSE);
    glDisable(GL_BLEND);
    glColor4f(1.0f, 1.0f, 1.0f, 1.0f);
    glActiveTexture(GL_TEXTURE0);
    glDisable(GL_TEXTURE_2D);
    glEnable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, m_cosineTexture);
    glBegin(GL_QUADS);
    // Opposite edges differ by whole periods: with kx 3 and phase 0.25 they get 0.25 and 3.25,
    // which the repeating lookup reads alike.
    glTexCoord4f(0, 0, 1, 1);
    glVertex3f(1, 1, -0.5f);
    glTexCoord4f(1, 0, 1, 1);
    glVertex3f(-1, 1, -0.5f);
    glTexCoord4f(1, 1, 1, 1);
    glVertex3f(-1, -1, -0.5f);
    glTexCoord4f(0, 1, 1, 1);
    glVertex3f(1, -1, -0.5f);
    glEnd();
    glDisable(GL_TEXTURE_1D);
    glBindTexture(GL_TEXTURE_1D, 0);
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    // Without frame-buffer objects the target copies what was drawn into
    // the lower-left corner of the current frame buffer.
    if (m_bumpTarget)
        m_bumpTarget->End();
    glPopAttrib();
    if (m_program)
        m_program->end();
}
