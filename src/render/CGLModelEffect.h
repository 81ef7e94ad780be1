#pragma once

#include "render/Effect.h"

// Fixed-function stand-in of the model effect: a model is placed only by its
// model matrix; Translate and MultMatrix change nothing.
class CGLModelEffect : public Effect {
public:
    bool Init() override { return true; }
    void Release() override {}
    void Begin() override {}
    void End() override {}
    void PushMatrix() override;
    void PopMatrix() override;
    void Translate(double, double, double) override {}
    void MultMatrix(const float *) override {}
    void SetTransform(const float *matrix) override;
};
