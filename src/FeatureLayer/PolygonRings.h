#pragma once

#include <cstdint>
#include <vector>

#include "core/BoundingSphere.h"
#include "core/Vector2D.h"
#include "core/Vector3D.h"

struct CFeatureGeometry;

// The rings of one polygon feature as the polygon kinds keep them: points
// repeating their predecessor dropped and, when asked, points lying almost
// on the line through their neighbours; rings of fewer than 4 points left
// out.
struct PolygonRings {
    // (altitude + height offset m, latitude rad, longitude rad); longitudes
    // continue past +-pi where a ring crosses the antimeridian.
    std::vector<kmt::Vector3D> points;
    std::vector<int> ringStarts;
    // Over the kept triples.
    BoundingSphere sphere;

    // A closed ring needs its three corners and the repeated first point.
    static constexpr size_t kMinimumRingPoints = 4;
    // Points closer than this (metres along the sphere's axes) are one.
    static constexpr double kSamePointMetres = 1e-8;
    // No point is dropped as collinear.
    static constexpr double kKeepCollinear = 2.0;

    // Replaces the rings by the feature's parts. `collinearLimit` is the
    // |cosine| between the directions to the last kept and to the next
    // point above which a point (never the last of its part) is dropped.
    void Build(const CFeatureGeometry &feature, double heightOffset, double collinearLimit);
    // Number of kept rings; ring r spans [RingBegin(r), RingEnd(r)).
    size_t RingCount() const { return ringStarts.size(); }
    int RingBegin(size_t r) const { return ringStarts[r]; }
    int RingEnd(size_t r) const {
        return r + 1 < ringStarts.size() ? ringStarts[r + 1] : int(points.size());
    }
};

// Triangulates a feature's rings grouped by nesting: a ring inside an even
// number of the other rings is an outer ring, one inside an odd number a
// hole of the ring directly around it, and each outer ring is triangulated
// with its holes (islands and the second polygon of a multipolygon are
// filled, not cut out of the first). Appends three indices into `points`
// per triangle; `ringReversed` gets, per ring, whether its group's outer
// ring was counter-clockwise. 0 on success, else the failing triangulation's
// result.
int TriangulateNestedRings(const std::vector<kmt::Vector2D> &points,
                           const std::vector<int> &ringStarts, std::vector<int> &triangles,
                           std::vector<uint8_t> &ringReversed);
