#pragma once

#include "render/Effect.h"

// Fixed-function stand-in of the model effect: a model is placed only by its
// model matrix; Translate and MultMatrix change nothing.
class CGLModelEffect : public FixedFunctionEffect {
public:
    void SetTransform(const float *matrix) override;
};
