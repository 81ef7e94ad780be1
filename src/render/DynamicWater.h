#pragma once

#include <cstdint>
#include <memory>

#include "render/GLSLProgram.h"
#include "render/WaterWaves.h"

// Water surfaces with animated ripples and a reflection: a water program
// mixes the water colour with a reflection texture by a Fresnel term and
// perturbs the reflection lookup with the waves' bump map. The caller copies
// a mirrored rendering of the scene into the reflection texture
// (CopyReflection) and draws surfaces between BeginWater and EndWater, with
// texture unit 0 holding the bump texture and unit 1 the reflection.
// Render thread only.
class DynamicWater {
public:
    static constexpr int kReflectionSize = 256;
    // Lower-left corner of the region the mirrored scene is drawn into.
    static constexpr int kReflectionOrigin = 4;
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
    void CopyReflection();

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
    WaterWaves m_waves;
};
