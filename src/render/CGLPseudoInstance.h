#pragma once

#include "render/Effect.h"

// Models placed by a vertex shader: the three rows of each model matrix
// travel as texture coordinates 5 to 7, so consecutive models need no matrix
// push or pop and no program switch. Lit by light 0 in the shader.
class CGLPseudoInstance : public ShaderEffect {
public:
    // True when GLSL is supported and the program validates; logs
    // "PseudoInstance Create Success" or "PseudoInstance Create Failed".
    bool Init() override;
    void SetTransform(const float *matrix) override;
};

// The model rows of a matrix as texture coordinates 5, 6 and 7.
void SetModelRows(const float *matrix);
