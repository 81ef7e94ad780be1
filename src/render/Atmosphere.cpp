/*
 * Carries the camera and light state into the scattering programs: the setters store them, each
 * Begin picks a program by altitude, binds it and passes that state as uniforms, and the matching
 * End unbinds it. The camera is stored in metres and divided by 10^6 on its way into the uniforms,
 * the unit the shaders work in. Light, camera and fog have to be set before a pass begins, as a
 * later change reaches the program only at the next Begin. For HDR, the scene is drawn into the
 * target and DrawExposure then maps its texture to the window.
 */
#include "render/Atmosphere.h"

#include <GL/glew.h>

#include <algorithm>
#include <cmath>
#include <string>

#include "core/MathConstants.h"
#include "render/SunPosition.h"

using AtmosphereShaders::ProgramType;

namespace {

// Stored literals of the scattering geometry (single precision).
constexpr float kInnerRadiusF = 6.378137f;
constexpr float kOuterRadiusF = 6.53745f;
// The square of the outer radius, 6.53745 * 6.53745 = 42.73825. This and kScaleF (1 / 0.159313)
// follow from the radii, so a change to a radius needs both recomputed.
constexpr float kOuterRadius2F = 42.73825f;
constexpr float kScaleF = 6.276952f; // 1 / (outer - inner)

// Texture units of the ground programs.
constexpr int kEarthUnit = 0;
// Unit 0 holds the ground texture, so video sampler i reads unit 1 + i.
constexpr int kFirstVideoUnit = 1;

bool IsGround(ProgramType type) {
    return type == AtmosphereShaders::kGroundFromSpace ||
           type == AtmosphereShaders::kGroundFromAtmosphere;
}

bool IsFromSpace(ProgramType type) {
    return type == AtmosphereShaders::kGroundFromSpace || type == AtmosphereShaders::kSkyFromSpace;
}

} // namespace

Atmosphere::Atmosphere() {
    for (int i = 0; i < AtmosphereShaders::kProgramCount; ++i) {
        // The loop index doubles as the enum value, the order GetProgram relies on when it indexes
        // the array by type.
        const auto type = static_cast<ProgramType>(i);
        m_programs[size_t(i)] = std::make_unique<GLSLProgram>();
        m_programs[size_t(i)]->load(AtmosphereShaders::Vertex(type),
                                    AtmosphereShaders::Fragment(type), false);
    }
    m_target = std::make_unique<CGLFrameBufferObject>();
    // The dome is built in units of 10^6 m, so the sky shader uses its vertices unscaled, while
    // ground vertices are divided by 10^6 first.
    m_skyDome = std::make_unique<SphereMesh>(kOuterRadiusF);
    m_skyDome->BuildBlocks(6, 4, 2);
}

bool Atmosphere::InitRenderTarget(int width, int height, int internalFormat, int colourCount) {
    return m_target && m_target->rttInit(width, height, colourCount, internalFormat, true, false);
}

void Atmosphere::Release() {
    for (auto &program : m_programs)
        program.reset();
    // These two point into m_programs without owning anything, so they are cleared together with
    // it. From here on GetProgram gives null and the Begin methods return without binding.
    m_activeGround = m_activeSky = nullptr;
    m_target.reset();
    if (m_skyDome)
        m_skyDome->Clear();
    m_skyDome.reset();
}

void Atmosphere::SetLightDirection(const kmt::Vector3D &direction) {
    m_light = direction;
    // The shaders divide dot(v3LightPos, P) by the length of P alone, so the result is a cosine
    // only for a light of length 1.
    m_light.Normalize();
}

void Atmosphere::AdvanceSun() {
    if (!m_animateSun)
        return;
    m_sunAngle += m_sunSpeed;
    // One subtraction is enough, as SunSpeedUp keeps the step below 6 degrees: 359.9 + 0.3 = 360.2
    // becomes 0.2.
    if (m_sunAngle > 360.0f)
        m_sunAngle -= 360.0f;
    const double a = m_sunAngle * kmt::math::kDegToRad;
    m_light.x = std::cos(a);
    m_light.y = std::sin(a);
    m_light.Normalize();
}

void Atmosphere::SunSpeedUp() {
    // From 0.3 the steps are 0.6, 1.2, 2.4 and 4.8; 4.8 is not below 3, so further calls change
    // nothing.
    if (m_sunSpeed < 3.0f)
        m_sunSpeed *= 2.0f;
}

void Atmosphere::SunSpeedDown() {
    // Halving stops at the first value not above 0.01: from 0.3 that is 0.009375, so the speed
    // never reaches 0.
    if (m_sunSpeed > 0.01f)
        m_sunSpeed *= 0.5f;
}

void Atmosphere::SetLightFromTime(int64_t time) {
    SetLightDirection(GetSunPosition(time));
}

void Atmosphere::SetCameraPosition(const kmt::Vector3D &eye) {
    const double r = eye.Length();
    double altitude = r - kPlanetRadius;
    // An eye 13 m above the sphere goes on as 100 m, a distance of 6378237 m. This keeps the
    // camera outside the inner radius, so the density exponent of the from-atmosphere programs
    // stays below 0.
    if (altitude < kLowestCameraAltitude)
        altitude = kLowestCameraAltitude;
    // The vertical of the eye; straight up from the centre when it is the centre.
    kmt::Vector3D up = r > 0.0 ? eye / r : kmt::Vector3D(0.0, 0.0, 1.0);
    const double longitude = std::atan2(up.y, up.x);
    // Rounding in the division can leave up.z slightly beyond 1, where asin would give NaN and
    // spoil the whole camera position.
    const double latitude = std::asin(std::clamp(up.z, -1.0, 1.0));
    const double distance = kPlanetRadius + altitude;
    m_camera = kmt::Vector3D(distance * std::cos(latitude) * std::cos(longitude),
                             distance * std::cos(latitude) * std::sin(longitude),
                             distance * std::sin(latitude));
}

void Atmosphere::SetUniforms(GLSLProgram &p, ProgramType type) {
    const float cx = float(m_camera.x) / 1e6f, cy = float(m_camera.y) / 1e6f,
                cz = float(m_camera.z) / 1e6f;
    const float height = float(m_camera.Length() / 1e6);
    float invWavelength[3];
    // Rayleigh scattering grows with 1 / wavelength^4: 0.65 gives about 5.6, 0.57 about 9.5 and
    // 0.475 about 19.6, so blue scatters some 3.5 times as strongly as red.
    for (int i = 0; i < 3; ++i)
        invWavelength[i] = float(1.0 / std::pow(m_wavelength[i], 4.0));
    const float fourPi = float(4.0 * kmt::math::kPi);

    p.setUniform("v3CameraPos", cx, cy, cz);
    p.setUniform("v3LightPos", float(m_light.x), float(m_light.y), float(m_light.z));
    p.setUniform("v3InvWavelength", invWavelength[0], invWavelength[1], invWavelength[2]);
    p.setUniform("fInnerRadius", kInnerRadiusF);
    p.setUniform("fKrESun", m_kr * m_eSun);
    p.setUniform("fKmESun", m_km * m_eSun);
    p.setUniform("fKr4PI", m_kr * fourPi);
    p.setUniform("fKm4PI", m_km * fourPi);
    p.setUniform("fScale", kScaleF);
    p.setUniform("fScaleDepth", m_scaleDepth);
    // 6.276952 / 0.25 is about 25.1, the rate at which density falls per 10^6 m: at the outer
    // radius exp(-25.1 * 0.159313) = exp(-4), about 0.018.
    p.setUniform("fScaleOverScaleDepth", kScaleF / m_scaleDepth);
    p.setUniform("nSamples", m_samples);
    p.setUniform("fSamples", float(m_samples));
    if (IsFromSpace(type)) {
        p.setUniform("fCameraHeight2", height * height);
        p.setUniform("fOuterRadius", kOuterRadiusF);
        p.setUniform("fOuterRadius2", kOuterRadius2F);
    } else {
        p.setUniform("fCameraHeight", height);
    }
    // The sky programs need only the phase constants beyond this point; the texture and fog
    // uniforms below belong to the ground pair.
    if (!IsGround(type)) {
        p.setUniform("g", m_g);
        p.setUniform("g2", m_g * m_g);
        return;
    }
    p.setUniform("s2Tex", kEarthUnit);
    p.setUniform("video_unit_used_num", m_videoTextureCount);
    // Every sampler gets its unit whatever the count, since the shader itself skips those beyond
    // video_unit_used_num.
    for (int i = 0; i < AtmosphereShaders::kVideoUnits; ++i)
        p.setUniform("s2TerrainVideoTextures[" + std::to_string(i) + "]", kFirstVideoUnit + i);
    if (type == AtmosphereShaders::kGroundFromAtmosphere)
        p.setUniform("bFogOn", m_fogOn);
}

void Atmosphere::BeginGround(double altitude, double threshold) {
    if (!m_groundScattering)
        return;
    // The comparison is strict, so an altitude equal to the threshold still takes the
    // from-atmosphere program.
    m_activeGroundType = threshold < altitude ? AtmosphereShaders::kGroundFromSpace
                                              : AtmosphereShaders::kGroundFromAtmosphere;
    m_activeGround = GetProgram(m_activeGroundType);
    if (!m_activeGround)
        return;
    m_activeGround->begin();
    SetUniforms(*m_activeGround, m_activeGroundType);
    // Set only once a program is bound, so SetReferencePosition does nothing when scattering is
    // off or the program is absent.
    m_groundActive = true;
}

void Atmosphere::EndGround() {
    if (m_groundScattering && m_activeGround)
        m_activeGround->end();
    m_groundActive = false;
}

void Atmosphere::BeginSky(double altitude, double threshold) {
    if (!m_skyScattering)
        return;
    m_activeSkyType = threshold < altitude ? AtmosphereShaders::kSkyFromSpace
                                           : AtmosphereShaders::kSkyFromAtmosphere;
    m_activeSky = GetProgram(m_activeSkyType);
    if (!m_activeSky)
        return;
    m_activeSky->begin();
    SetUniforms(*m_activeSky, m_activeSkyType);
}

void Atmosphere::EndSky() {
    if (m_skyScattering && m_activeSky)
        m_activeSky->end();
}

void Atmosphere::SetReferencePosition(float x, float y, float z) {
    if (m_groundActive && m_activeGround)
        m_activeGround->setUniform("v3ReferPos", x, y, z);
}

void Atmosphere::DrawSkyDome() {
    if (!m_skyDome)
        return;
    // The three groups cover what is changed below: front face, blend function and the enable
    // switches.
    glPushAttrib(GL_POLYGON_BIT | GL_COLOR_BUFFER_BIT | GL_ENABLE_BIT);
    glEnable(GL_BLEND);
    // The scattered light is added in full and alpha decides how much of the background stays:
    // alpha 1 hides it, alpha 0 leaves it all.
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_TEXTURE_2D);
    // Only the inside of the dome, the part beyond the camera, is drawn.
    glEnable(GL_CULL_FACE);
    glFrontFace(GL_CW);
    m_skyDome->UpdateHorizonCulling();
    m_skyDome->DrawVisibleBlocks();
    glPopAttrib();
}

bool Atmosphere::BeginHDR(int i) {
    return m_target && m_target->BeginRender(i);
}

uint32_t Atmosphere::EndHDR() {
    return m_target ? m_target->EndRender() : 0;
}

void Atmosphere::DrawExposure(int width, int height) {
    GLSLProgram *exposure = GetProgram(AtmosphereShaders::kExposure);
    if (!m_target || !m_target->IsValid() || !exposure)
        return;
    // Matrices are not part of the attribute stack, so they are pushed separately. The projection
    // then maps one unit to one pixel of the window.
    glPushAttrib(GL_ENABLE_BIT | GL_POLYGON_BIT | GL_TEXTURE_BIT);
    glMatrixMode(GL_PROJECTION);
    glPushMatrix();
    glLoadIdentity();
    glOrtho(0, width, 0, height, -1, 1);
    glMatrixMode(GL_MODELVIEW);
    glPushMatrix();
    glLoadIdentity();
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    glDisable(GL_DEPTH_TEST);
    glActiveTexture(GL_TEXTURE0);
    glEnable(m_target->GetTarget());
    m_target->BindTexture(0);
    exposure->begin();
    exposure->setUniform("s2InputTex", 0);
    if (m_hdr)
        exposure->setUniform("fExposure", m_exposure);
    glBegin(GL_TRIANGLE_STRIP);
    glTexCoord2f(0, 0);
    glVertex2f(0, 0);
    glTexCoord2f(1, 0);
    glVertex2f(float(width), 0);
    glTexCoord2f(0, 1);
    glVertex2f(0, float(height));
    glTexCoord2f(1, 1);
    glVertex2f(float(width), float(height));
    glEnd();
    exposure->end();
    m_target->UnbindTarget();
    glMatrixMode(GL_PROJECTION);
    glPopMatrix();
    // The model-view matrix is popped last, which leaves GL_MODELVIEW as the current matrix mode.
    glMatrixMode(GL_MODELVIEW);
    glPopMatrix();
    glPopAttrib();
}
