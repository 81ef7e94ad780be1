#pragma once

#include "render/Effect.h"

// Effect 0: ordinary objects placed by position and matrix with the
// fixed-function pipeline, each inside its own model-view push and pop.
class CDefaultEffect : public FixedFunctionEffect {
public:
    // Translates the current matrix by the position less the render origin.
    void Translate(double x, double y, double z) override;
    void MultMatrix(const float *matrix) override;
    void SetTransform(const float *matrix) override;
};
