#pragma once

#include <atomic>
#include <cstdint>

// What the OpenGL implementation offers, probed once per process by the
// first viewer window's GL set-up and read afterwards by the texture,
// vertex-buffer, water and capture code on any thread.
struct GLCapabilities {
    // (leading number of GL_VERSION - 1) x 1.5, at most 3; -1 until probed.
    std::atomic<double> level{-1.0};
    // Far distance of the water reflection pass: 1000 m times the level.
    std::atomic<double> farDistance{1000.0};
    std::atomic<bool> dxt{true};
    std::atomic<bool> vertexBufferObjects{false};
    std::atomic<int32_t> textureUnits{1};
    std::atomic<bool> frameBufferObjects{false};
    std::atomic<bool> anisotropicFiltering{false};
    std::atomic<float> maxAnisotropy{1.0f};
    std::atomic<bool> nonPowerOfTwo{false};

    bool IsProbed() const { return level.load() >= 0.0; }
    // Back to the state before the first probe (tests).
    void Reset();
};

GLCapabilities &GetGLCapabilities();

// Below this level the engine does not start.
inline constexpr double kMinimumGLLevel = 0.2;

// The level of a GL_VERSION string: (its leading number - 1) x 1.5, before
// clamping; an unreadable string gives level -1.5.
double GLLevelFromVersion(const char *version);

// True when the renderer (GL_RENDERER) is one whose anisotropic sampling
// cannot be afforded: Mesa's llvmpipe samples a near edge-on triangle (the
// globe's limb has them in every view from space) for seconds with any
// anisotropy above 1, stalling the frame and every call waiting on it.
bool AnisotropyStallsRenderer(const char *renderer);

// True when the space-separated list holds the name as a whole entry: a name
// that is only the start of a longer one is not present.
bool ExtensionListed(const char *extensions, const char *name);

// ExtensionListed on the current context's GL_EXTENSIONS; a missing name is
// logged ("OpenGL extension is not support:" and the name, two records).
bool CheckGLExtension(const char *name);
