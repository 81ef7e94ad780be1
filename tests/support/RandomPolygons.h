#pragma once

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <vector>

#include "core/Vector2D.h"

// Random simple polygons with holes for property tests and benchmarks: a
// star-shaped outer ring around the origin and star-shaped holes in disjoint
// grid cells well inside it, so the result is simple by construction.
namespace testpoly {

struct Polygon {
    std::vector<kmt::Vector2D> points;
    std::vector<int> ringStarts;
    int vertexCount = 0; // closing duplicates excluded
    int holeCount = 0;
    double area = 0.0; // outer area minus the holes' areas
};

inline double SignedArea(const std::vector<kmt::Vector2D> &ring) {
    double sum = 0.0;
    for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++)
        sum += ring[j].x * ring[i].y - ring[i].x * ring[j].y;
    return 0.5 * sum;
}

// A star ring with `count` vertices at jittered, strictly increasing angles
// (counter-clockwise) and radii in [minRadius, maxRadius].
inline std::vector<kmt::Vector2D> StarRing(std::mt19937 &rng, int count, double cx, double cy,
                                           double minRadius, double maxRadius) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double step = 2.0 * std::acos(-1.0) / count;
    const double phase = unit(rng) * step;
    std::vector<kmt::Vector2D> ring;
    ring.reserve(static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) {
        const double angle = phase + step * (i + 0.8 * unit(rng));
        const double radius = minRadius + (maxRadius - minRadius) * unit(rng);
        ring.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
    }
    return ring;
}

inline void AppendRing(Polygon &polygon, std::vector<kmt::Vector2D> ring, bool counterClockwise,
                       bool closed) {
    if (!counterClockwise)
        std::reverse(ring.begin(), ring.end());
    polygon.ringStarts.push_back(static_cast<int>(polygon.points.size()));
    polygon.vertexCount += static_cast<int>(ring.size());
    polygon.points.insert(polygon.points.end(), ring.begin(), ring.end());
    if (closed)
        polygon.points.push_back(ring.front());
}

// The polygon with every edge split at its middle: twice the vertices on
// the same outline. Rings stay closed or open as they were; an open ring's
// edge back to its first point is split too.
inline Polygon Subdivided(const Polygon &p) {
    Polygon d;
    d.holeCount = p.holeCount;
    d.area = p.area;
    auto middle = [](const kmt::Vector2D &a, const kmt::Vector2D &b) {
        return kmt::Vector2D((a.x + b.x) / 2, (a.y + b.y) / 2);
    };
    for (size_t r = 0; r < p.ringStarts.size(); ++r) {
        const size_t first = static_cast<size_t>(p.ringStarts[r]);
        const size_t end = r + 1 < p.ringStarts.size() ? static_cast<size_t>(p.ringStarts[r + 1])
                                                       : p.points.size();
        d.ringStarts.push_back(static_cast<int>(d.points.size()));
        for (size_t i = first; i < end; ++i) {
            d.points.push_back(p.points[i]);
            if (i + 1 < end)
                d.points.push_back(middle(p.points[i], p.points[i + 1]));
        }
        if (end - first > 1 && p.points[end - 1] != p.points[first]) // open
            d.points.push_back(middle(p.points[end - 1], p.points[first]));
    }
    d.vertexCount = 2 * p.vertexCount;
    return d;
}

// Outer ring of `outerVertices` (at least 8) with `holes` holes of
// `holeVertices` vertices; the outer ring is clockwise unless
// `counterClockwiseOuter`, the holes have the other orientation.
inline Polygon MakePolygon(std::mt19937 &rng, int outerVertices, int holes, int holeVertices,
                           bool counterClockwiseOuter, bool closed, double scale = 100.0) {
    Polygon polygon;
    std::vector<kmt::Vector2D> outer = StarRing(rng, outerVertices, 0, 0, 0.9 * scale, scale);
    polygon.area = std::abs(SignedArea(outer));
    AppendRing(polygon, std::move(outer), counterClockwiseOuter, closed);

    const int grid = static_cast<int>(std::ceil(std::sqrt(static_cast<double>(holes))));
    const double extent = 0.84 * scale;
    const double cell = grid > 0 ? extent / grid : 0.0;
    std::vector<int> cells(static_cast<size_t>(grid * grid));
    std::iota(cells.begin(), cells.end(), 0);
    std::shuffle(cells.begin(), cells.end(), rng);
    for (int h = 0; h < holes; ++h) {
        const double cx = -extent / 2 + cell * (cells[h] % grid + 0.5);
        const double cy = -extent / 2 + cell * (cells[h] / grid + 0.5);
        std::vector<kmt::Vector2D> hole =
            StarRing(rng, holeVertices, cx, cy, 0.2 * cell, 0.45 * cell);
        polygon.area -= std::abs(SignedArea(hole));
        AppendRing(polygon, std::move(hole), !counterClockwiseOuter, closed);
        ++polygon.holeCount;
    }
    return polygon;
}

} // namespace testpoly
