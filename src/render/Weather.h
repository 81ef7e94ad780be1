#pragma once

#include <array>
#include <cstdint>
#include <deque>

#include "core/Vector3D.h"

// Falling precipitation around the camera without particles: textured
// cylinders (layers) centred on the eye, drawn with additive blending under
// their own perspective. Falling scrolls each layer's texture; the camera's
// own motion shifts the texture offsets and recycles layers from the near
// side to the far side (or back). Weather types 1 to 6 map to six kinds of
// precipitation, each with its texture, speeds and texture scales.
// Render thread only.
class Weather {
public:
    struct Layer {
        double radius = 0.0; // m
        bool parity = true;
        float opacity = 1.0f;
        double s = 0.0, t = 0.0; // texture offsets
    };

    static constexpr int kKindCount = 6;
    static constexpr int kSegments = 36;
    static constexpr float kHeight = 1800.0f;
    static constexpr float kRing = 40.0f;

    Weather();

    // Build with the default projection (near 1, far 100, 30 degrees, 4:3).
    bool Init();
    void Build(float nearPlane, float farPlane, float fieldOfView, float aspect);
    // The texture of a kind (0 to 5); the caller keeps it.
    void SetTexture(int kind, uint32_t texture);

    // Updates and draws the layers for weather type 1 to 6. Angles in radians.
    void Draw(int type, double elapsedSeconds, const kmt::Vector3D &eye,
              const kmt::Vector3D &forward, const kmt::Vector3D &up, double pitch, double heading,
              double roll);
    // Steps 1 of Draw alone: scroll, compensate the eye's motion, take the
    // type's preset. Draw calls it; tests use it without GL.
    void Update(int type, double elapsedSeconds, const kmt::Vector3D &eye,
                const kmt::Vector3D &forward, const kmt::Vector3D &up, double pitch, double heading,
                double roll);

    const std::deque<Layer> &GetLayers() const { return m_layers; }
    int GetKind() const { return m_kind; }
    float GetFallSpeed() const { return m_fallSpeed; }
    float GetTextureWidth() const { return m_textureWidth; }
    float GetTextureHeight() const { return m_textureHeight; }
    float GetDrift() const { return m_drift; }
    float GetTilt() const { return m_tilt; }
    float GetHeading() const { return m_heading; }
    float GetPitch() const { return m_pitch; }
    double GetSpacing() const { return (m_outerRadius - m_innerRadius) / m_layerCount; }
    uint8_t GetType() const { return m_type; }

private:
    void ApplyPreset(int type);
    void Scroll(double elapsedSeconds);
    void CompensateMotion(const kmt::Vector3D &eye);
    void Advance(double distance);
    void Retreat(double distance);
    double StepFor(double distance) const;
    bool FastKind() const { return m_kind <= 2; }
    void DrawLayer(const Layer &layer) const;
    static void NewOffsets(Layer &layer);

    int m_layerCount = 8;
    int m_kind = 3;
    int m_direction = 0; // no operation changes it
    std::array<uint32_t, kKindCount> m_textures{};
    float m_drift = 0.1f;
    float m_tilt;
    float m_widthBase = 128.0f, m_heightBase = 128.0f;
    float m_textureWidth = 128.0f, m_textureHeight = 256.0f;
    float m_near = 1.0f, m_far = 100.0f, m_fieldOfView = 30.0f, m_aspect = 1.3333f;
    float m_fallSpeed = 2.0f;
    float m_pitch = 0.0f, m_heading = 0.0f, m_roll = 0.0f; // degrees
    float m_innerRadius = 1.5f, m_outerRadius = 40.0f;
    std::array<float, kSegments> m_cos{}, m_sin{};
    uint8_t m_type = 0;
    std::deque<Layer> m_layers;
    // The previous frame's camera, per weather object (each scene its own).
    bool m_havePrevious = false;
    kmt::Vector3D m_previousEye, m_previousForward, m_previousUp;
};
