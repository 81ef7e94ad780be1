#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "render/GLSLProgram.h"

// A render-to-texture effect that animates a 256 x 256 texture from a 3D
// noise texture (the caller's) with a fragment program: each Render draws a
// full-target quad into the lower-left of the current frame buffer and copies
// it into the output texture. The cloud and flame effects build on it.
// Render thread only.
class NoiseTextureEffect {
public:
    static constexpr int kSize = 256;

    virtual ~NoiseTextureEffect() = default;
    NoiseTextureEffect(const NoiseTextureEffect &) = delete;
    NoiseTextureEffect &operator=(const NoiseTextureEffect &) = delete;

    // False when the GL cannot be set up; true without building anything when
    // the GL has no shaders (Render then does nothing).
    bool Init();
    // Stores and sets up the noise texture (3D, repeat, linear) and makes the
    // output texture.
    void SetNoiseTexture(uint32_t texture);
    void Render();
    void Release();

    uint32_t GetOutputTexture() const { return m_output; }
    float GetTime() const { return m_time; }
    bool HasProgram() const { return m_program != nullptr; }

protected:
    explicit NoiseTextureEffect(const char *fragmentSource) : m_source(fragmentSource) {}

    // Sets the effect's parameters as uniforms (the program in use).
    virtual void SetUniforms() = 0;
    // Set-up after the program linked (the program in use).
    virtual void OnProgramReady() {}
    virtual void BindExtraTextures() {}
    virtual void UnbindExtraTextures() {}
    // Texture coordinates of the quad's corners: lower left, lower right,
    // upper right, upper left.
    virtual void QuadCoordinates(float (&st)[4][2]) const;
    virtual void ReleaseExtra() {}

    void SetUniform(const char *name, float value);

    std::unique_ptr<GLSLProgram> m_program;
    uint32_t m_noise = 0;
    uint32_t m_output = 0;
    float m_time = 1.0f;

private:
    const char *m_source;
};
