#pragma once

namespace kmt {

// Four doubles; also an RGBA colour (r, g, b, a in x, y, z, w). Deliberately
// left uninitialised by default: users always set all four.
struct Vector4D {
    double x;
    double y;
    double z;
    double w;

    Vector4D() = default;
    constexpr Vector4D(double x_, double y_, double z_, double w_) : x(x_), y(y_), z(z_), w(w_) {}
};

} // namespace kmt
