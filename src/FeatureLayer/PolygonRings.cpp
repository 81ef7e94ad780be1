/*
 * Cleans a feature's parts into rings of radians and triangulates rings that may lie inside one
 * another. Build drops needless points and small rings, keeps longitudes continuous and grows a
 * sphere around what remains. TriangulateNestedRings works on a flat point array with the start of
 * each ring: TriangulateGroups sorts the rings into outer rings and holes by nesting depth,
 * triangulates each outer ring with its holes, and translates the corners back to the caller's
 * indices. A last step moves corners from closing points to first points.
 */
#include "FeatureLayer/PolygonRings.h"

#include <algorithm>
#include <cmath>

#include "FeatureLayer/CFeatureGeometry.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/TriangulateWithHoles.h"

namespace {

constexpr double kDegree = kmt::math::kPi / 180.0;

// A direction in the (longitude, latitude) metre plane; a zero vector is
// left as it is.
kmt::Vector2D Direction(const kmt::Vector2D &from, const kmt::Vector2D &to) {
    kmt::Vector2D d(to.x - from.x, to.y - from.y);
    const double length = std::sqrt(d.x * d.x + d.y * d.y);
    if (length > 0.0) {
        d.x /= length;
        d.y /= length;
    }
    return d;
}

// An angle difference brought into [-pi, pi].
double WrapAngle(double radians) {
    // Subtracts the nearest whole number of turns: a difference of 350 degrees is 0.97 turns,
    // rounds to one, and becomes -10 degrees.
    return radians - kmt::math::kTwoPi * std::round(radians / kmt::math::kTwoPi);
}

// A ring's bounding box, used to rule out containment cheaply before any point is tested. Equal
// boxes hold each other.
struct RingBox {
    double minX, minY, maxX, maxY;
    bool Holds(const RingBox &other) const {
        return minX <= other.minX && minY <= other.minY && other.maxX <= maxX &&
               other.maxY <= maxY;
    }
};

} // namespace

void PolygonRings::Build(const CFeatureGeometry &feature, double heightOffset,
                         double collinearLimit) {
    points.clear();
    ringStarts.clear();
    sphere.MakeEmpty();
    const double R = CCoordSystem::kEarthRadius;
    const auto &source = feature.points;
    std::vector<kmt::Vector3D> ring;
    double reference = 0.0;
    // Part i runs from partStarts[i] to partStarts[i + 1], so n parts need n + 1 entries; with
    // fewer than two entries no ring is built.
    for (size_t part = 0; part + 1 < feature.partStarts.size(); ++part) {
        // Both ends are clamped to the source points, so a start or end out of range shortens or
        // empties the part instead of reading outside the array.
        const size_t begin = size_t(std::max(feature.partStarts[part], 0));
        const size_t end = std::min(size_t(std::max(feature.partStarts[part + 1], 0)), source.size());
        ring.clear();
        kmt::Vector2D last;
        for (size_t i = begin; i < end; ++i) {
            // Metres on a plane that does not shrink longitude with latitude: at 60 degrees,
            // points 1 m apart east to west count as 2 m apart.
            const kmt::Vector2D here(source[i].x * kDegree * R, source[i].y * kDegree * R);
            if (!ring.empty()) {
                // The comparison is with the last kept point, not the previous source point, so a
                // run of tiny steps still yields a point once it has moved far enough.
                if (std::fabs(here.x - last.x) < kSamePointMetres &&
                    std::fabs(here.y - last.y) < kSamePointMetres)
                    continue;
                // A limit above 1 turns this test off, as the cosine's size cannot exceed 1. The
                // part's last point has no successor and is not tested for it.
                if (collinearLimit <= 1.0 && i + 1 < end) {
                    const kmt::Vector2D next(source[i + 1].x * kDegree * R,
                                             source[i + 1].y * kDegree * R);
                    const kmt::Vector2D u = Direction(here, last);
                    const kmt::Vector2D v = Direction(here, next);
                    // The directions lead from this point back to the last kept one and on to the
                    // next. For (0,0), (10,0), (20,0) they are (-1,0) and (1,0), their product is
                    // -1, and the middle point goes under a limit of 0.999. Taking the absolute
                    // value also drops the tip of a spike that turns straight back.
                    if (std::fabs(u.x * v.x + u.y * v.y) > collinearLimit)
                        continue;
                }
            }
            // The order is height, latitude, longitude, with angles in radians, so `z` is the
            // longitude in the code below.
            ring.emplace_back(source[i].z + heightOffset, source[i].y * kDegree,
                              source[i].x * kDegree);
            last = here;
        }
        // A dropped ring gets no entry in `ringStarts`, so ring numbers can differ from part
        // numbers.
        if (ring.size() < kMinimumRingPoints)
            continue;
        // Longitudes run on without a jump from the feature's first point,
        // so that a ring crossing the antimeridian (or parts on both sides
        // of it) stays one piece in the plane it is triangulated in.
        if (points.empty())
            reference = ring.front().z;
        double raw = ring.front().z;
        // With a reference of 179 degrees, a ring starting at -179 differs by -358, which wraps to
        // 2, so it starts at 181.
        double unwrapped = reference + WrapAngle(raw - reference);
        ringStarts.push_back(int(points.size()));
        for (kmt::Vector3D p : ring) {
            // Adds the wrapped step from the previous raw longitude; for the first point the step
            // is zero. `raw` must keep the unchanged value, since the next step is measured from
            // it.
            unwrapped += WrapAngle(p.z - raw);
            raw = p.z;
            p.z = unwrapped;
            points.push_back(p);
            sphere.ExpandBy(p);
        }
    }
}

namespace {

int TriangulateGroups(const std::vector<kmt::Vector2D> &points, const std::vector<int> &ringStarts,
                      std::vector<int> &triangles, std::vector<uint8_t> &ringReversed) {
    const size_t count = ringStarts.size();
    ringReversed.assign(count, 0);
    // With a single ring there is no nesting to resolve, so the points go to the triangulation as
    // they are.
    if (count <= 1) {
        uint8_t reversed = 0;
        const int result = TriangulateWithHoles(points, ringStarts, triangles, reversed);
        if (count == 1)
            ringReversed[0] = reversed;
        return result;
    }
    auto ringEnd = [&](size_t r) {
        return r + 1 < count ? ringStarts[r + 1] : int(points.size());
    };
    std::vector<RingBox> boxes(count);
    for (size_t r = 0; r < count; ++r) {
        RingBox box{INFINITY, INFINITY, -INFINITY, -INFINITY};
        for (int i = ringStarts[r]; i < ringEnd(r); ++i) {
            box.minX = std::min(box.minX, points[i].x);
            box.minY = std::min(box.minY, points[i].y);
            box.maxX = std::max(box.maxX, points[i].x);
            box.maxY = std::max(box.maxY, points[i].y);
        }
        boxes[r] = box;
    }
    // Whether ring `inner` lies inside ring `outer`: the vote of three of
    // its vertices, as rings of real data touch each other at single points
    // (the third is asked only when the first two disagree).
    auto inside = [&](size_t inner, size_t outer) {
        if (!boxes[outer].Holds(boxes[inner]))
            return false;
        const int first = ringStarts[inner];
        // The ring's last stored point is left out of the vote, and the three votes are spread
        // evenly: 7 stored points give n = 6 and the vertices 0, 2 and 4.
        const int n = std::max(ringEnd(inner) - first - 1, 1);
        auto vote = [&](int k) {
            return PointInRing(points[first + k * n / 3], points, ringStarts[outer],
                               ringEnd(outer) - 1);
        };
        const bool a = vote(0);
        const bool b = vote(1);
        return a == b ? a : vote(2);
    };
    // For each ring, every ring around it at whatever distance, so the length of a list is the
    // ring's nesting depth.
    std::vector<std::vector<size_t>> containers(count);
    for (size_t r = 0; r < count; ++r)
        for (size_t o = 0; o < count; ++o)
            if (o != r && inside(r, o))
                containers[r].push_back(o);
    std::vector<std::vector<size_t>> holes(count);
    std::vector<bool> outer(count, false);
    for (size_t r = 0; r < count; ++r) {
        const size_t depth = containers[r].size();
        // Even depth is filled, odd depth is a hole: land at depth 0, a lake in it at 1, and an
        // island in the lake at 2, which starts a group of its own.
        if (depth % 2 == 0) {
            outer[r] = true;
            continue;
        }
        // The ring directly around a hole is its container one level up.
        for (size_t o : containers[r])
            if (containers[o].size() + 1 == depth) {
                holes[o].push_back(r);
                break;
            }
    }
    std::vector<kmt::Vector2D> groupPoints;
    std::vector<int> groupStarts;
    std::vector<int> groupOrigin; // first point of each group ring in `points`
    std::vector<int> groupTriangles;
    for (size_t r = 0; r < count; ++r) {
        if (!outer[r])
            continue;
        groupPoints.clear();
        groupStarts.clear();
        groupOrigin.clear();
        std::vector<size_t> members{r};
        members.insert(members.end(), holes[r].begin(), holes[r].end());
        // The triangulation tells holes by their orientation: a hole turning
        // the outer ring's way is walked backwards.
        const bool outerTurn = IsRingCounterClockwise(points, ringStarts[r], ringEnd(r) - 1);
        std::vector<bool> backwards;
        for (size_t m : members) {
            groupStarts.push_back(int(groupPoints.size()));
            groupOrigin.push_back(ringStarts[m]);
            const bool flip =
                m != r && IsRingCounterClockwise(points, ringStarts[m], ringEnd(m) - 1) == outerTurn;
            backwards.push_back(flip);
            // Reverse iterators count from the array's end. For a ring at points 4 to 7 of 10,
            // rbegin() + 2 is point 7 and rbegin() + 6 lies just past point 4, so the copy runs
            // from 7 down to 4.
            if (flip)
                groupPoints.insert(groupPoints.end(), points.rbegin() + (int(points.size()) - ringEnd(m)),
                                   points.rbegin() + (int(points.size()) - ringStarts[m]));
            else
                groupPoints.insert(groupPoints.end(), points.begin() + ringStarts[m],
                                   points.begin() + ringEnd(m));
        }
        groupTriangles.clear();
        uint8_t reversed = 0;
        const int result = TriangulateWithHoles(groupPoints, groupStarts, groupTriangles, reversed);
        // Triangles of groups already finished stay in the output when a later group fails.
        if (result != 0)
            return result;
        for (size_t m : members)
            ringReversed[m] = reversed;
        for (int index : groupTriangles) {
            if (index < 0 || index >= int(groupPoints.size())) {
                triangles.push_back(int(points.size())); // out of range: the caller drops it
                continue;
            }
            // Finds the last group ring that starts at or before the index. With starts 0, 5 and
            // 9, index 6 belongs to ring 1 at offset 1.
            const size_t ring =
                size_t(std::upper_bound(groupStarts.begin(), groupStarts.end(), index) -
                       groupStarts.begin()) -
                1;
            const int offset = index - groupStarts[ring];
            const int length = (ring + 1 < groupStarts.size() ? groupStarts[ring + 1]
                                                              : int(groupPoints.size())) -
                               groupStarts[ring];
            // A ring walked backwards has its offset mirrored. For origin 20, length 4 and offset
            // 1, the caller's point is 22 if flipped and 21 if not.
            triangles.push_back(groupOrigin[ring] + (backwards[ring] ? length - 1 - offset : offset));
        }
    }
    return 0;
}

} // namespace

int TriangulateNestedRings(const std::vector<kmt::Vector2D> &points,
                           const std::vector<int> &ringStarts, std::vector<int> &triangles,
                           std::vector<uint8_t> &ringReversed) {
    // The output may already hold triangles; only those appended from here on are remapped.
    const size_t first = triangles.size();
    const int result = TriangulateGroups(points, ringStarts, triangles, ringReversed);
    if (result != 0)
        return result;
    // A corner at a ring's closing point is its first point: outlines walk
    // the rings from their first points and look the corners up there.
    std::vector<int> closing(points.size(), -1);
    for (size_t r = 0; r < ringStarts.size(); ++r) {
        const int begin = ringStarts[r];
        const int last = (r + 1 < ringStarts.size() ? ringStarts[r + 1] : int(points.size())) - 1;
        // Only an exact repeat of the first point counts as closing, and a one-point ring has
        // none. If points 0 to 4 form a ring and point 4 equals point 0, a corner at 4 becomes 0.
        if (last > begin && last < int(points.size()) && points[last] == points[begin])
            closing[size_t(last)] = begin;
    }
    for (size_t i = first; i < triangles.size(); ++i) {
        const int index = triangles[i];
        // The range test keeps the out-of-range marks left by TriangulateGroups from indexing
        // `closing`; they pass through unchanged.
        if (index >= 0 && index < int(points.size()) && closing[size_t(index)] >= 0)
            triangles[i] = closing[size_t(index)];
    }
    return 0;
}
