#pragma once

#include "render/NoiseTextureEffect.h"

// A drifting white-on-transparent cloud layer from the noise texture.
class CloudEffect : public NoiseTextureEffect {
public:
    CloudEffect();

    // The clock in ms becomes the time in seconds.
    void Update(uint32_t clockMs) { m_time = float(clockMs) / 1000.0f; }
    // Sets the time and all four parameters; a value out of its range takes
    // its default.
    void SetParameters(float time, float cloudSpeed, float noiseSpeed, float noiseScale,
                       float noiseBias);
    float GetCloudSpeed() const { return m_cloudSpeed; }
    // Cloud speed from 0 to 1.
    void SetCloudSpeed(float speed);
    // The bias as a 0 to 1 slider: (bias + 2) / 2.
    float GetBiasSlider() const { return (m_noiseBias + 2.0f) / 2.0f; }
    void SetBiasSlider(float x);
    float GetNoiseSpeed() const { return m_noiseSpeed; }
    float GetNoiseScale() const { return m_noiseScale; }
    float GetNoiseBias() const { return m_noiseBias; }

protected:
    void SetUniforms() override;

private:
    float m_cloudSpeed = 0.052f;
    float m_noiseSpeed = 0.025f;
    float m_noiseScale = 3.6f;
    float m_noiseBias = -1.3f;
};
