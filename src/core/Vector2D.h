#pragma once

namespace kmt {

// A point of a 2D ring (polygon outlines, triangulation input).
struct Vector2D {
    double x = 0.0;
    double y = 0.0;

    constexpr Vector2D() = default;
    constexpr Vector2D(double x_, double y_) : x(x_), y(y_) {}

    constexpr bool operator==(const Vector2D &o) const { return x == o.x && y == o.y; }
};

} // namespace kmt
