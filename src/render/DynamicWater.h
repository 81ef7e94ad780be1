#pragma once

#include <cstdint>
#include <memory>

#include "render/CRenderToTexture.h"
#include "render/GLSLProgram.h"
#include "render/WaterWaves.h"

// Water surfaces with animated ripples and a reflection: a water program
// mixes the water colour with a reflection texture by a Fresnel term and
// perturbs the reflection lookup with the waves' bump map. The caller draws
// a mirrored rendering of the scene into the reflection texture (between
// BeginReflection and EndReflection) and draws surfaces between BeginWater
// and EndWater, with texture unit 0 holding the bump texture and unit 1 the
// reflection. The bump map and the reflection are drawn into frame buffers
// of their own, so they need no room in the current one (a capture's target
// may be smaller, and a capture context has no default frame buffer).
// Render thread only.
class DynamicWater {
public:
    static constexpr int kReflectionSize = 256;
    // The colour of water surfaces that bring none of their own (R, G, B, A).
    static constexpr float kDefaultColor[4] = {0.015f, 0.1f, 0.15f, 1.0f};

    DynamicWater() = default;
    ~DynamicWater() = default;
    DynamicWater(const DynamicWater &) = delete;
    DynamicWater &operator=(const DynamicWater &) = delete;

    // False without shaders or when the water program cannot be built; what
    // was made is freed by Release.
    bool Init();
    // Deletes what exists; a second call deletes nothing.
    void Release();
    // Advances the waves to the frame clock (ms); true when the bump map
    // should be rendered again.
    bool Update(uint32_t now) { return m_waves.Update(now); }
    void RenderBumpMap() { m_waves.RenderBumpMap(); }
    // Draws into the reflection texture until EndReflection: the viewport
    // is the texture's, colour cleared to opaque black and depth cleared.
    // Without frame-buffer objects the pass draws into the lower-left corner
    // of the current frame buffer, which EndReflection copies.
    void BeginReflection();
    // Back to the frame buffer and viewport in force at BeginReflection.
    void EndReflection();

    void BeginWater();
    void EndWater();
    void SetWaterColor(float r, float g, float b, float a);
    void SetDefaultWaterColor() {
        SetWaterColor(kDefaultColor[0], kDefaultColor[1], kDefaultColor[2], kDefaultColor[3]);
    }
    void SetNormal(float x, float y, float z);
    void SetEye(float x, float y, float z);
    // 16 floats in GL column order.
    void SetModelViewProjection(const float *matrix);

    uint32_t GetReflectionTexture() const { return m_reflectionTexture; }
    uint32_t GetBumpTexture() const { return m_waves.GetBumpTexture(); }
    bool HasProgram() const { return m_program != nullptr; }
    const WaterWaves &GetWaves() const { return m_waves; }

private:
    std::unique_ptr<GLSLProgram> m_program;
    int m_eyeLocation = -1;
    int m_normalLocation = -1;
    int m_colourLocation = -1;
    int m_mvpLocation = -1;
    uint32_t m_reflectionTexture = 0;
    CRenderToTexture m_reflectionTarget;
    WaterWaves m_waves;
};
