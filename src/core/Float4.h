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

// Lane-wise helpers of the kernels. Reductions read x, y and z only.
inline constexpr Float4 operator+(const Float4 &a, const Float4 &b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline constexpr Float4 operator-(const Float4 &a, const Float4 &b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline constexpr Float4 operator*(const Float4 &a, float s) {
    return {a.x * s, a.y * s, a.z * s, a.w * s};
}
inline constexpr float Dot3(const Float4 &a, const Float4 &b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline constexpr Float4 Cross3(const Float4 &a, const Float4 &b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x, 0.0f};
}
