#pragma once

#include "render/Effect.h"

// Billboards turned by a vertex shader: the centre and the object's z axis
// travel as texture coordinates 1 and 2, the column lengths of the model
// matrix as "scale". The matrix stack is left alone.
class CGLBillboardShaderEffect : public ShaderEffect {
public:
    // True whenever GLSL is supported, whatever the compile gave (a compile
    // failure is in the log).
    bool Init() override;
    void Translate(double x, double y, double z) override;
    void SetTransform(const float *matrix) override;
};
