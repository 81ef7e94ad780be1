#pragma once

#include <array>
#include <memory>

#include "core/Vector3D.h"
#include "render/AtmosphereShaders.h"
#include "render/CGLFrameBufferObject.h"
#include "render/GLSLProgram.h"
#include "render/SphereMesh.h"

// A physically based sky and an atmospheric tint on the ground: single
// scattering of sunlight computed per vertex by four GLSL programs, a pair
// for the sky dome and a pair for the terrain, each split into a camera
// outside the atmosphere (from space) and inside it (from the atmosphere).
// An exposure program and a floating-point target serve an optional HDR
// pass. Owns the sky dome mesh (radius 6.53745, units of 10^6 m) with its
// horizon culling.
//
// Per frame: SetLightDirection, AdvanceSun, SetCameraPosition; the sky pass
// BeginSky - DrawSkyDome - EndSky; the ground pass SetFogOn - BeginGround -
// SetReferencePosition per tile - EndGround. Render thread only.
class Atmosphere {
public:
    static constexpr double kInnerRadius = 6.378137;       // 10^6 m
    static constexpr double kOuterRadius = 6.53745;        // 10^6 m
    static constexpr double kThickness = 159313.0;         // m: the altitude the programs switch at
    static constexpr double kLowestCameraAltitude = 100.0; // m
    static constexpr double kPlanetRadius = 6378137.0;     // m

    // Loads the five programs (nothing without GLSL) and builds the dome.
    Atmosphere();
    ~Atmosphere() = default;
    Atmosphere(const Atmosphere &) = delete;
    Atmosphere &operator=(const Atmosphere &) = delete;

    // The HDR target: a depth buffer, no stencil.
    bool InitRenderTarget(int width, int height, int internalFormat, int colourCount);
    void Release();

    // Stored normalised; a zero vector as given.
    void SetLightDirection(const kmt::Vector3D &direction);
    // Turns the light about the z axis by the animation speed while the
    // animation is on.
    void AdvanceSun();
    // The eye in world metres; one nearer than 100 m above the sphere (or
    // inside it) is lifted to 100 m on the same vertical.
    void SetCameraPosition(const kmt::Vector3D &eye);
    void SetFogOn(bool on) { m_fogOn = on ? 1 : 0; }
    // The terrain's video binding: texture units it bound for the next tile.
    void SetVideoTextureCount(int count) { m_videoTextureCount = count; }

    // Chooses the from-space program when altitude > threshold (both in
    // metres), else the from-atmosphere one, binds it and sets its uniforms.
    void BeginGround(double altitude, double threshold);
    void EndGround();
    void BeginSky(double altitude, double threshold);
    void EndSky();
    // Origin of the tile about to be drawn (units of 10^6 m), during a ground pass.
    void SetReferencePosition(float x, float y, float z);
    // The dome from inside, the part hidden behind the planet skipped, with
    // the colours of the bound sky program.
    void DrawSkyDome();

    // HDR pass into colour texture i of the target; EndHDR returns its texture.
    bool BeginHDR(int i);
    uint32_t EndHDR();
    // The target's first texture over a window of the size, tone-mapped.
    void DrawExposure(int width, int height);

    void SunSpeedUp();
    void SunSpeedDown();
    void SetSunAnimation(bool on) { m_animateSun = on; }
    void SetHDR(bool on) { m_hdr = on; }
    void SetGroundScattering(bool on) { m_groundScattering = on; }
    void SetSkyScattering(bool on) { m_skyScattering = on; }
    // The light from the sun position of a time (seconds since 1970, UTC).
    void SetLightFromTime(int64_t time);

    const kmt::Vector3D &GetCameraPosition() const { return m_camera; }
    const kmt::Vector3D &GetLightDirection() const { return m_light; }
    float GetSunSpeed() const { return m_sunSpeed; }
    // The program last chosen (null before the first Begin).
    GLSLProgram *GetActiveGroundProgram() const { return m_activeGround; }
    GLSLProgram *GetActiveSkyProgram() const { return m_activeSky; }
    GLSLProgram *GetProgram(AtmosphereShaders::ProgramType type) const {
        return m_programs[static_cast<size_t>(type)].get();
    }
    AtmosphereShaders::ProgramType GetActiveSkyType() const { return m_activeSkyType; }
    AtmosphereShaders::ProgramType GetActiveGroundType() const { return m_activeGroundType; }
    SphereMesh *GetSkyDome() const { return m_skyDome.get(); }

private:
    void SetUniforms(GLSLProgram &program, AtmosphereShaders::ProgramType type);

    std::unique_ptr<CGLFrameBufferObject> m_target;
    std::array<std::unique_ptr<GLSLProgram>, AtmosphereShaders::kProgramCount> m_programs;
    GLSLProgram *m_activeGround = nullptr;
    GLSLProgram *m_activeSky = nullptr;
    AtmosphereShaders::ProgramType m_activeGroundType = AtmosphereShaders::kExposure;
    AtmosphereShaders::ProgramType m_activeSkyType = AtmosphereShaders::kExposure;
    float m_sunAngle = 0.0f; // degrees
    float m_sunSpeed = 0.3f; // degrees a call
    bool m_animateSun = false;
    bool m_hdr = true;
    float m_exposure = 2.0f;
    bool m_groundScattering = true;
    bool m_skyScattering = true;
    kmt::Vector3D m_camera{0.0, 0.0, 0.0};
    kmt::Vector3D m_light{1.0, 0.0, 0.0};
    double m_wavelength[3] = {0.65, 0.57, 0.475}; // micrometres
    float m_kr = 0.0025f;
    float m_km = 0.0015f;
    float m_eSun = 15.0f;
    float m_scaleDepth = 0.25f;
    float m_g = -0.996f;
    int m_samples = 3;
    int m_fogOn = 0;
    int m_videoTextureCount = 0;
    bool m_groundActive = false;
    std::unique_ptr<SphereMesh> m_skyDome;
};
