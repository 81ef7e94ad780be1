#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "core/Vector2D.h"

// Generated rings and a fingerprint of results, for tests that prove a
// rewritten algorithm gives exactly the results its plain form gave.
namespace test {

// Rings from raw generator outputs only (no distributions), so that the
// same rings come out with every standard library.
class RingSource {
public:
    explicit RingSource(uint32_t seed) : m_rng(seed) {}
    double Unit() { return static_cast<double>(m_rng() >> 5) / 134217728.0; } // [0, 1)
    int Between(int low, int high) { return low + static_cast<int>(m_rng() % (high - low + 1)); }

    // A star around (cx, cy): simple, with many reflex vertices.
    std::vector<kmt::Vector2D> Star(int n, double cx, double cy, double scale) {
        std::vector<double> angles(static_cast<size_t>(n));
        for (double &a : angles)
            a = 2 * M_PI * Unit();
        std::sort(angles.begin(), angles.end());
        std::vector<kmt::Vector2D> ring;
        for (double a : angles) {
            const double r = scale * (0.2 + Unit());
            ring.push_back({cx + r * std::cos(a), cy + r * std::sin(a)});
        }
        return ring;
    }
    // Points on a small grid: repeated points, collinear runs and crossings.
    std::vector<kmt::Vector2D> Soup(int n) {
        std::vector<kmt::Vector2D> ring;
        for (int i = 0; i < n; ++i)
            ring.push_back(
                {static_cast<double>(Between(0, 6)), static_cast<double>(Between(0, 6))});
        return ring;
    }

private:
    std::mt19937 m_rng;
};

// FNV-1a over a sequence of results.
class Fingerprint {
public:
    void Add(int64_t value) {
        for (int i = 0; i < 8; ++i) {
            m_hash ^= static_cast<uint64_t>(value >> (8 * i)) & 0xff;
            m_hash *= 0x100000001b3ull;
        }
    }
    void Add(const std::vector<int> &values) {
        Add(static_cast<int64_t>(values.size()));
        for (int value : values)
            Add(value);
    }
    uint64_t Value() const { return m_hash; }

private:
    uint64_t m_hash = 0xcbf29ce484222325ull;
};

} // namespace test
