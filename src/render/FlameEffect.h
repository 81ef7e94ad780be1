#pragma once

#include "render/NoiseTextureEffect.h"

// A flickering flame from the noise texture, coloured through a 1D ramp
// from dark red through yellow to white.
class FlameEffect : public NoiseTextureEffect {
public:
    struct Parameters {
        float sideFade = 18.6f;
        float sideFadeSharpness = 0.05f;
        float wobbleScale = 0.03f;
        float burnSpeed = 0.7f;
        float yFade = 0.6f;
        float xScale = 1.5f;
        float yScale = 1.0f;
    };

    FlameEffect();

    // Time in seconds since the first update of this effect.
    void Update(uint32_t clockMs);
    // Sets the time and each parameter that is in its range; the others stay.
    void SetParameters(float time, const Parameters &parameters);
    const Parameters &GetParameters() const { return m_parameters; }
    void SetBurnSpeed(float speed);
    // Side fade as a 0 to 1 slider: value / 30.
    float GetSideFadeSlider() const { return m_parameters.sideFade / 30.0f; }
    void SetSideFadeSlider(float x);

    // RGBA bytes of the 256-texel colour ramp.
    static void BuildRamp(uint8_t (&texels)[256 * 4]);

protected:
    void SetUniforms() override;
    void OnProgramReady() override;
    void BindExtraTextures() override;
    void UnbindExtraTextures() override;
    void QuadCoordinates(float (&st)[4][2]) const override;
    void ReleaseExtra() override;

private:
    Parameters m_parameters;
    uint32_t m_ramp = 0;
    bool m_started = false;
    uint32_t m_firstUpdate = 0;
};
