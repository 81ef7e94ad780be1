#pragma once

#include <cmath>
#include <vector>

#include "core/Vector3D.h"
#include "primitives/CBuilding.h"

namespace test {

// Metres on the ground round longitude 0, latitude 0 as source points
// (degrees): x east, y north.
inline std::vector<kmt::Vector3D> MetresToSource(const std::vector<kmt::Vector3D> &metres) {
    const double perDegree = CRenderablePrimitive::kEarthRadius * 3.14159265358979323846 / 180.0;
    std::vector<kmt::Vector3D> source;
    source.reserve(metres.size());
    for (const kmt::Vector3D &m : metres)
        source.emplace_back(m.x / perDegree, m.y / perDegree, m.z);
    return source;
}

// The footprint fed as the factory feeds it: every vertex but the last
// without a rebuild.
inline bool FeedFootprint(CBuilding &building, const std::vector<kmt::Vector3D> &metres) {
    return building.AddVertices(MetresToSource(metres));
}

// A regular n-gon of the given radius (metres), counter-clockwise.
inline std::vector<kmt::Vector3D> RegularFootprint(int n, double radius) {
    std::vector<kmt::Vector3D> ring;
    for (int i = 0; i < n; ++i) {
        const double a = 2.0 * 3.14159265358979323846 * i / n;
        ring.emplace_back(radius * std::cos(a), radius * std::sin(a), 0.0);
    }
    return ring;
}

} // namespace test
