#include "core/OrientationSign.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace {

// a + b as the rounded sum and its exact error (Knuth's two-sum).
void TwoSum(double a, double b, double &sum, double &error) {
    sum = a + b;
    const double bVirtual = sum - a;
    const double aVirtual = sum - bVirtual;
    error = (a - aVirtual) + (b - bVirtual);
}

// A sum of doubles held exactly as components that do not overlap, in
// growing magnitude (Shewchuk's expansions); zero components may stay.
class Expansion {
public:
    void Add(double value) {
        for (size_t i = 0; i < m_count; ++i)
            TwoSum(value, m_parts[i], value, m_parts[i]);
        m_parts[m_count++] = value;
    }

    // a * b exactly, as the rounded product and its error.
    void AddProduct(double a, double b) {
        const double product = a * b;
        Add(std::fma(a, b, -product));
        Add(product);
    }

    // The largest component's sign is the sum's.
    int Sign() const {
        for (size_t i = m_count; i-- > 0;)
            if (m_parts[i] != 0)
                return m_parts[i] > 0 ? 1 : -1;
        return 0;
    }

private:
    std::array<double, 12> m_parts{};
    size_t m_count = 0;
};

int RoundedSign(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    const double cross = (b.x - a.x) * (c.y - a.y) - (b.y - a.y) * (c.x - a.x);
    return cross > 0 ? 1 : cross < 0 ? -1 : 0;
}

} // namespace

int ExactOrientationSign(const kmt::Vector2D &a, const kmt::Vector2D &b, const kmt::Vector2D &c) {
    if ((a.x == b.x && a.y == b.y) || (a.x == c.x && a.y == c.y) || (b.x == c.x && b.y == c.y))
        return 0;
    std::array<double, 6> v = {a.x, a.y, b.x, b.y, c.x, c.y};
    double largest = 0;
    for (double x : v)
        largest = std::max(largest, std::abs(x));
    if (largest == 0)
        return 0;
    if (!std::isfinite(largest))
        return RoundedSign(a, b, c);
    // The sign does not change when every coordinate is scaled by one power
    // of two; scaled so that the largest lies in [1, 2), the products and
    // their errors are exact as long as no coordinate is below 2^-450 (less
    // than 2^-1004 of a product's leading bit). Coordinates spanning a wider
    // range than that are no positions on a map: their sign is the rounded
    // one.
    const int shift = -std::ilogb(largest);
    for (double &x : v) {
        const double scaled = std::ldexp(x, shift);
        if (std::ldexp(scaled, -shift) != x || (scaled != 0 && std::abs(scaled) < 0x1p-450))
            return RoundedSign(a, b, c);
        x = scaled;
    }
    const auto [ax, ay, bx, by, cx, cy] = v;
    // (b - a) x (c - a) multiplied out: the products ax * ay cancel.
    Expansion sum;
    sum.AddProduct(bx, cy);
    sum.AddProduct(-bx, ay);
    sum.AddProduct(-ax, cy);
    sum.AddProduct(-by, cx);
    sum.AddProduct(ax, by);
    sum.AddProduct(ay, cx);
    return sum.Sign();
}
