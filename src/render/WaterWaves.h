#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "render/CRenderToTexture.h"
#include "render/GLSLProgram.h"

// A size x size RGBA texture, every byte 255, linear filters, the wrap mode
// in s and t (0 when no name could be made).
uint32_t MakeWhiteTexture(int size, int wrap);
// Deletes a texture name when it holds one and sets it to 0.
void DeleteTexture(uint32_t &texture);

// Sixteen travelling waves summed on the GPU into a 256 x 256 bump map
// (slopes in red and green around 0.5) through a cosine lookup texture. One
// wave at a time fades out over 5 s, is replaced by a new random wave that
// fades in over 5 s, and the turn passes on, so the sea changes without a
// visible jump. Every wave has whole frequencies, so the map tiles.
class WaterWaves {
public:
    static constexpr int kWaveCount = 16;
    static constexpr int kMapSize = 256;

    struct Wave {
        float phase = 0.0f;  // periods
        float length = 0.0f; // texels
        float speed = 0.0f;  // periods a second
        float directionX = 0.0f, directionY = 0.0f;
        float kx = 0.0f, ky = 0.0f; // whole waves across the map
        float weight = 1.0f;        // 0 to 1
    };

    // Defaults, sixteen new waves, the bump and cosine textures and (where
    // the GL has shaders) the wave program.
    void Init();
    void Release();
    // Advances to the frame clock (ms); true when the waves moved.
    bool Update(uint32_t now);
    // Renders the waves into the bump texture through a frame buffer of its
    // own: the current one (a window's, or a capture's that has no default
    // frame buffer behind it) is left untouched.
    void RenderBumpMap();

    uint32_t GetBumpTexture() const { return m_bumpTexture; }
    uint32_t GetCosineTexture() const { return m_cosineTexture; }
    bool HasProgram() const { return m_program != nullptr; }
    const Wave &GetWave(int i) const { return m_waves[size_t(i)]; }
    int GetFadeIndex() const { return m_fadeIndex; }
    float GetFadeRate() const { return m_fadeRate; }

private:
    void GenerateWave(int i);
    void BuildCosineTexture();
    void BuildProgram();

    // Parameters.
    float m_cosineExponent = 1.0f;
    float m_directionSpread = 45.0f; // degrees
    float m_windX = 0.0f, m_windY = 1.0f;
    float m_longestFactor = 10.0f, m_shortestFactor = 2.0f;
    float m_textureScale = 25.0f;
    float m_speedSpread = 0.5f;
    int m_fadeIndex = 0;
    float m_fadeRate = -0.2f; // weight a second

    std::array<Wave, kWaveCount> m_waves{};
    uint32_t m_cosineTexture = 0;
    uint32_t m_bumpTexture = 0;
    // Draws into m_bumpTexture; held by pointer so Init can reset the rest
    // by assignment.
    std::unique_ptr<CRenderToTexture> m_bumpTarget;
    std::unique_ptr<GLSLProgram> m_program;
    std::array<int, kWaveCount> m_rotLocations{};
    std::array<int, kWaveCount> m_coefLocations{};
    uint32_t m_lastUpdate = 0; // ms, 0 = none yet
};
