#pragma once

// Four-lane single-precision vector: the operand of the picking and culling
// kernels. The w lane travels along but no result depends on it.
struct alignas(16) Float4 {
    float x = 0.0f;
    float y = 0.0f;
    float z = 0.0f;
    float w = 0.0f;

    constexpr Float4() = default;
    constexpr Float4(float x_, float y_, float z_, float w_ = 0.0f) : x(x_), y(y_), z(z_), w(w_) {}
};
