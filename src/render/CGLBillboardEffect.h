#pragma once

#include "render/Effect.h"

// Fixed-function billboards: SetTransform turns the local x axis across the
// line of sight and z up the globe's vertical at the object. Rotation and
// scale of the model matrix are not used; billboard geometry lies in the
// local x-z plane.
class CGLBillboardEffect : public FixedFunctionEffect {
public:
    void SetTransform(const float *matrix) override;

    // The billboard matrix (columns x, y, z, translation) for an object at
    // `offset` from the render origin `origin`.
    static void BuildMatrix(const kmt::Vector3D &offset, const kmt::Vector3D &origin,
                            float out[16]);
};
