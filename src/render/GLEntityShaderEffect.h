#pragma once

#include "render/Effect.h"

// Like the pseudo-instancing effect (model rows as texture coordinates 5 to
// 7) with an unlit shader: the vertex colour passes through. No default
// effect slot uses it; it is there for entities that bring their own light.
class GLEntityShaderEffect : public ShaderEffect {
public:
    // True whenever GLSL is supported.
    bool Init() override;
    void SetTransform(const float *matrix) override;
};
