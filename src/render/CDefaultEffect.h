#pragma once

#include "render/Effect.h"

// Effect 0: ordinary objects placed by position and matrix with the
// fixed-function pipeline, each inside its own model-view push and pop.
class CDefaultEffect : public Effect {
public:
    bool Init() override { return true; }
    void Release() override {}
    void Begin() override {}
    void End() override {}
    void PushMatrix() override;
    void PopMatrix() override;
    // Translates the current matrix by the position less the render origin.
    void Translate(double x, double y, double z) override;
    void MultMatrix(const float *matrix) override;
    void SetTransform(const float *matrix) override;
};

// The model-view push and pop that the fixed-function effects share.
void PushModelview();
void PopModelview();
