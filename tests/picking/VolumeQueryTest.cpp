/*
 * Checks which points and shapes the circle, polygon, box, frustum and sphere queries accept.
 * Shapes are offered through accept and collected in hitIds, while the geometric edge cases call
 * the visitors' point and segment tests directly. In the tables mode 1 asks for containment and
 * mode 0 for intersection. The circle and polygon tests set the geographic coordinate system
 * first, since it is shared global state.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "core/CCoordSystem.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "primitives/CBox.h"
#include "primitives/CPipeLine.h"
#include "primitives/ClampedCircle.h"
#include "primitives/ShapeProbe.h"

namespace {

using kmt::Vector2D;
using kmt::Vector3D;
using Box = test::Probe<CBox>;
using Pipe = test::Probe<CPipeLine>;
constexpr double kR = 6378137.0;
constexpr double kDegree = std::numbers::pi / 180.0;

// Metres east of (10°, 20°) on the ground.
Vector3D East(double metres) {
    // Metres are divided by the radius of the parallel at 20°, which gives radians, then turned
    // into degrees. For 100 m that is 100 / 5993488 = 1.67e-5 rad, or about 0.00096° of longitude.
    return test::OnGround(10.0 + metres / (kR * std::cos(20.0 * kDegree)) / kDegree, 20.0);
}

Pipe MakePipe(const Vector3D &a, const Vector3D &b) {
    Pipe pipe(a, b, 0.5, 12, 0.0, 0.0, 1.0, 0x00FF00, HeightAbsolute, L"pipe");
    // Built before it is returned, because an unbuilt shape has no vertices for a query to test.
    pipe.Rebuild();
    return pipe;
}

TEST(Intersect2DCircleVisitor, CaseTable) {
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    struct Case {
        const char *name;
        Vector3D start, end;
        bool contained, intersecting;
    } cases[] = {
        {"start out, end in", East(-300), East(50), false, true},
        {"both ends out, across", East(-300), East(300), false, false},
        {"both in", East(-50), East(50), true, true},
        {"end exactly at the radius (chord)", East(0), East(0), true, true},
    };
    // With a radius of 200 m, a pipe from -300 to 300 crosses the circle but has both ends
    // outside, and is expected to be missed in both modes. One end at 50 m is enough for
    // intersection, not for containment.
    for (const Case &c : cases) {
        Pipe pipe = MakePipe(c.start, c.end);
        for (uint8_t mode : {uint8_t(1), uint8_t(0)}) {
            Intersect2DCircleVisitor v(10.0, 20.0, 200.0, mode);
            pipe.accept(v);
            EXPECT_EQ(v.hitIds.size(), (mode == 1 ? c.contained : c.intersecting) ? 1u : 0u)
                << c.name << " mode " << int(mode);
        }
    }
    // A point exactly at the radius: the chord from the ground projection.
    Intersect2DCircleVisitor exact(10.0, 20.0, 1.0, 1);
    // The first visitor serves only to obtain the projected centre; its radius of 1 plays no part.
    // Using the measured chord as the next radius shows that the boundary itself counts as inside.
    const double chord = std::sqrt(DistanceSquared(East(100), exact.center));
    Intersect2DCircleVisitor at(10.0, 20.0, chord, 1);
    EXPECT_TRUE(at.IsInside(East(100)));
    // The factor 1.001 lifts the point by about 6.4 km without moving its ground projection. The
    // extra micrometre of radius absorbs the rounding of that projection.
    Intersect2DCircleVisitor around(10.0, 20.0, chord + 1e-6, 1);
    EXPECT_TRUE(around.IsInside(East(100) * 1.001)) << "altitude plays no part";
}

TEST(Intersect2DCircleVisitor, FarHalfNeverAndWhollyInsideWithoutVertices) {
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    // An unbuilt box (no vertices) lying wholly within the circle.
    Box box(test::OnGround(10.0, 20.0), 4.0, 2.0, 3.0, 0.0, 0xFF, 1.0, 0xFF, HeightAbsolute, L"b");
    for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
        Intersect2DCircleVisitor v(10.0, 20.0, 100.0, mode);
        box.accept(v);
        EXPECT_EQ(v.hitIds.size(), 1u) << int(mode);
    }
    // The antipode: never, however large the radius.
    Intersect2DCircleVisitor far(-170.0, -20.0, 3e7, 0);
    box.accept(far);
    EXPECT_TRUE(far.hitIds.empty());
}

TEST(Intersect2DPolygonVisitor, RingsAndSegments) {
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    Pipe pipe = MakePipe(test::OnGround(10.0, 20.0), test::OnGround(10.001, 20.0));
    struct Case {
        const char *name;
        std::vector<Vector2D> ring;
        bool found;
    } cases[] = {
        {"square around", {{9, 19}, {11, 19}, {11, 21}, {9, 21}}, true},
        {"bow tie", {{9, 19}, {11, 21}, {11, 19}, {9, 21}}, false},
        {"square elsewhere", {{30, 19}, {31, 19}, {31, 21}, {30, 21}}, false},
    };
    // The bow tie's diagonals cross at (10, 20), exactly where the pipe begins, and no hit is
    // expected from it in either mode.
    for (const Case &c : cases)
        for (uint8_t mode : {uint8_t(0), uint8_t(1)}) {
            Intersect2DPolygonVisitor v(c.ring, mode);
            pipe.accept(v);
            EXPECT_EQ(!v.hitIds.empty(), c.found) << c.name << " mode " << int(mode);
        }
    // Across ±180°: the long way round.
    Intersect2DPolygonVisitor wrap({{179, -1}, {-179, -1}, {-179, 1}, {179, 1}}, 1);
    EXPECT_TRUE(wrap.IsPointInside(0.0, 0.0));
    EXPECT_FALSE(wrap.IsPointInside(std::numbers::pi, 0.0));
    // This segment runs from about -5.7° to 5.7°, wholly inside the ring, and touches no edge. The
    // next one climbs from 0° to about 57° of latitude and so crosses the edge at 1°.
    EXPECT_TRUE(wrap.IntersectsSegment(-0.1, 0.0, 0.1, 0.0) == false);
    EXPECT_TRUE(wrap.IntersectsSegment(0.0, 0.0, 0.0, 1.0));
    Intersect2DPolygonVisitor empty({}, 1);
    EXPECT_FALSE(empty.IntersectsSegment(0, 0, 1, 1));
}

TEST(Intersect3DBoxVisitor, FacesHeightZeroAndPoles) {
    const Vector3D base = test::OnGround(10.0, 20.0);
    Intersect3DBoxVisitor box(base, 10.0, 6.0, 4.0, 1);
    const Vector3D up = base / base.Length();
    // This is the polar axis crossed with up. Its length is the cosine of the latitude, hence the
    // scaling to a unit vector on the next line.
    const Vector3D east(-up.y, up.x, 0.0);
    const Vector3D e = east * (1.0 / east.Length());
    struct Case {
        const char *name;
        Vector3D p;
        bool inside;
    } cases[] = {
        {"base centre", base, true},
        {"on the east face", base + e * 5.0 + up * 1.0, true},
        {"beside the footprint", base + e * 5.5, false},
        {"above the top", base + up * 4.5, false},
        {"below the base", base - up * 0.1, false},
    };
    // The box is centred on its base horizontally but rises from it: 10 m east to west puts the
    // face at 5 m, which still counts, and the height runs from 0 to 4 m.
    for (const Case &c : cases)
        EXPECT_EQ(box.IsInside(c.p), c.inside) << c.name;
    Intersect3DBoxVisitor flat(base, 10.0, 6.0, 0.0, 1);
    EXPECT_TRUE(flat.IsInside(base));
    EXPECT_FALSE(flat.IsInside(base + up * 0.01));
    // At a pole the horizontal axes vanish.
    Intersect3DBoxVisitor pole({0, 0, kR}, 1.0, 1.0, 10.0, 1);
    // The point is about 583 m from the axis, yet both horizontal coordinates come out as zero.
    // Only its height of 2 m, within the box's 10 m, decides the result.
    const Vector3D q = pole.ToBoxFrame({500.0, -300.0, kR + 2.0});
    EXPECT_EQ(q.x, 0.0);
    EXPECT_EQ(q.y, 0.0);
    EXPECT_TRUE(pole.IsInside({500.0, -300.0, kR + 2.0}));
}

TEST(Intersect3DFrustumVisitor, NearFarAnglesAndOrientation) {
    // Scaling by 1 + 10 / kR raises a ground point by 10 m along its own vertical.
    const Vector3D apex = test::OnGround(10.0, 20.0) * (1.0 + 10.0 / kR);
    const Vector3D target = East(100.0) * (1.0 + 10.0 / kR);
    Intersect3DFrustumVisitor f(apex, target, 60 * kDegree, 40 * kDegree, 1);
    Vector3D d = target - apex;
    d.Normalize();
    // These two probes bracket a near limit of 1 m from the apex; the next two bracket the far
    // limit at the target's distance.
    EXPECT_FALSE(f.IsInside(apex + d * 0.99));
    EXPECT_TRUE(f.IsInside(apex + d * 1.01));
    EXPECT_TRUE(f.IsInside(apex + d * (Distance(apex, target) - 0.01)));
    EXPECT_FALSE(f.IsInside(apex + d * (Distance(apex, target) + 0.5)));
    // 180° and more become 179°; negative angles count by their magnitude.
    Intersect3DFrustumVisitor wide(apex, target, 200 * kDegree, -200 * kDegree, 1);
    // The slope belongs to half the opening angle: 179° / 2 = 89.5°, whose tangent is about 114.6.
    // The tangent is so steep there that a wide tolerance is used.
    EXPECT_NEAR(wide.frustum.xUpperSlope, std::tan(89.5 * kDegree), 0.5);
    EXPECT_GT(wide.frustum.xUpperSlope, 0.0f);
    EXPECT_FLOAT_EQ(wide.frustum.xLowerSlope, -wide.frustum.xUpperSlope);
    // Looking along -z leaves the identity: the pyramid looks along +z.
    Intersect3DFrustumVisitor down({0, 0, 100}, {0, 0, 0}, kDegree, kDegree, 1);
    EXPECT_EQ(down.frustum.orientation[3], 1.0f);
    EXPECT_FALSE(down.IsInside({0, 0, 50}));
    // An apex equal to the target holds nothing.
    Intersect3DFrustumVisitor none(apex, apex, kDegree, kDegree, 1);
    EXPECT_FALSE(none.IsInside(apex + d * 0.5));
}

// Unlike the circle query, the sphere query finds a pipe that passes through with both ends
// outside: ends 300 m away still intersect a radius of 50 m.
TEST(IntersectSphereVisitor, PipesInBothModes) {
    struct Case {
        const char *name;
        Vector3D start, end;
        bool contained, intersecting;
    } cases[] = {
        {"inside", East(-10), East(10), true, true},
        {"across", East(-300), East(300), false, true},
        {"apart", East(300), East(400), false, false},
    };
    for (const Case &c : cases) {
        Pipe pipe = MakePipe(c.start, c.end);
        for (uint8_t mode : {uint8_t(1), uint8_t(0)}) {
            IntersectSphereVisitor v(East(0), 50.0, mode);
            pipe.accept(v);
            EXPECT_EQ(!v.hitIds.empty(), mode == 1 ? c.contained : c.intersecting)
                << c.name << " mode " << int(mode);
        }
    }
}

} // namespace
