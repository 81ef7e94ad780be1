/*
 * Checks the geometry that spheres and ellipsoids build: vertex and line counts, bounds, poles,
 * pick triangles and the effect of pitch. Each shape is wrapped in test::Probe, through which the
 * tests rebuild it and read its vertices, and is placed with OnGround(). Geometry is read after
 * Rebuild(); SetPosition() marks it dirty, and the vertices are read again after another
 * Rebuild(). Local z starts at the position on the ground, so a sphere of radius r has its centre
 * at z = r.
 */
#include "primitives/CSphere.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "primitives/CEllipsoid.h"

namespace {

using kmt::Vector3D;
using test::OnGround;
using Sphere = test::Probe<CSphere>;
using Ellipsoid = test::Probe<CEllipsoid>;

Sphere MakeSphere(int density, SphereStyle style, double radius = 10.0) {
    return Sphere(OnGround(10.0, 20.0), radius, style, density, 0x0000FF, 1.0, 0x00FF00,
                  HeightAbsolute, L"sphere");
}

TEST(CSphere, VertexAndLineCountsByStyleAndDensity) {
    struct Case {
        int density;
        SphereStyle style;
        int vertices;
        size_t lines;
    } cases[] = {
        {1, SphereNormal, 56, 96},
        {30, SphereUpperHalfBase, 2210, 4224},
        {30, SphereNormal, 2 * 33 * 65, 4 * 33 * 64},
        {4, SphereUpperHalf, 2 * 3 * 13, 4 * 3 * 12},
        {4, SphereLowerHalf, 2 * 3 * 13, 4 * 3 * 12},
        {4, SphereLowerHalfBase, 2 * 4 * 13, 14 * 12},
    };
    for (const Case &c : cases) {
        Sphere sphere = MakeSphere(c.density, c.style);
        sphere.Rebuild();
        EXPECT_EQ(sphere.GetVertexCount(), c.vertices) << c.density << " " << c.style;
        EXPECT_EQ(sphere.LineIndices().size(), c.lines) << c.density << " " << c.style;
        // An index at or past the vertex count would make a draw read beyond the vertex array.
        for (uint32_t index : sphere.LineIndices())
            ASSERT_LT(index, uint32_t(c.vertices));
    }
}

// Densities run from 1 to 30 and are clamped, not refused. The kept value shows without any
// Rebuild().
TEST(CSphere, DensityIsBroughtIntoRange) {
    struct Case {
        int given, kept;
    } cases[] = {{0, 1}, {31, 30}, {-4, 1}, {12, 12}};
    for (const Case &c : cases)
        EXPECT_EQ(MakeSphere(c.given, SphereNormal).GetSegmentDensity(), c.kept) << c.given;
}

TEST(CSphere, RestsOnItsPosition) {
    Sphere sphere = MakeSphere(5, SphereNormal);
    sphere.Rebuild();
    const CBoundingBox &box = sphere.LocalBox();
    EXPECT_FLOAT_EQ(box.minZ, 0.0f);
    EXPECT_FLOAT_EQ(box.maxZ, 20.0f);
    EXPECT_FLOAT_EQ(box.minX, -10.0f);
    EXPECT_FLOAT_EQ(box.maxX, 10.0f);
    EXPECT_FLOAT_EQ(box.minY, -10.0f);
    EXPECT_FLOAT_EQ(box.maxY, 10.0f);
    float low = 1e9f, high = -1e9f;
    for (const Vector3D &v : sphere.Vertices()) {
        low = std::min(low, float(v.z));
        high = std::max(high, float(v.z));
    }
    EXPECT_NEAR(low, 0.0f, 1e-4f);
    EXPECT_NEAR(high, 20.0f, 1e-4f);
    // OnGround() gives a point at distance R from the origin, so dividing by R yields the unit up
    // vector there.
    const Vector3D up = OnGround(10.0, 20.0) / test::R;
    EXPECT_NEAR((sphere.BoundCentre() - (OnGround(10.0, 20.0) + up * 10.0)).Length(), 0, 1e-6);
}

// Both poles of a whole sphere lie exactly on its axis, so that their fans
// of triangles meet in one point; a pole off the axis by rounding (a few
// centimetres on a sphere of 300 km) made slivers that a pick along the axis
// met at a wrong distance.
TEST(CSphere, BothPolesLieExactlyOnTheAxis) {
    Sphere sphere = MakeSphere(8, SphereNormal, 300000.0);
    sphere.Rebuild();
    int top = 0, bottom = 0;
    for (const Vector3D &v : sphere.Vertices()) {
        // The comparison is exact on purpose, and 600000 has an exact float value. A pole that
        // missed its height would be skipped here, so the two counters below keep the test from
        // passing without having seen one.
        if (v.z == float(2 * 300000.0) || v.z == 0.0) {
            EXPECT_EQ(0.0, v.x);
            EXPECT_EQ(0.0, v.y);
            ++(v.z == 0.0 ? bottom : top);
        }
    }
    EXPECT_GT(top, 0);
    EXPECT_GT(bottom, 0);
}

TEST(CSphere, EllipsoidSpansItsSemiAxes) {
    Ellipsoid ellipsoid(OnGround(10.0, 20.0), 10.0, 5.0, 2.0, SphereNormal, 8, 0x0000FF, 1.0,
                        0x00FF00, HeightAbsolute, L"ellipsoid");
    ellipsoid.Rebuild();
    EXPECT_FLOAT_EQ(ellipsoid.LocalBox().minZ, 0.0f);
    EXPECT_FLOAT_EQ(ellipsoid.LocalBox().maxZ, 4.0f);
    EXPECT_FLOAT_EQ(ellipsoid.BoundRadius(), 10.0f);
    for (const Vector3D &v : ellipsoid.Vertices()) {
        // Moves the centre from z = 2 to the origin and divides by the semi-axes, which maps the
        // surface onto the unit sphere: (10, 0, 2) becomes (1, 0, 0).
        const Vector3D c(v.x / 10.0, v.y / 5.0, (v.z - 2.0) / 2.0);
        ASSERT_NEAR(c.Length(), 1.0, 1e-5);
    }
}

TEST(CSphere, PickTrianglesUnrollTheStrip) {
    for (SphereStyle style : {SphereNormal, SphereUpperHalfBase}) {
        Sphere sphere = MakeSphere(3, style);
        sphere.Rebuild();
        kmt::Matrix4D frame;
        float *triangles = nullptr;
        const int v = sphere.GetVertexCount();
        // A strip of v vertices holds (v - 2) / 2 quads of two triangles, so six points each: 132
        // vertices give 65 quads and 390 points. Each point takes three floats, so float 9 starts
        // the fourth point.
        EXPECT_EQ(sphere.GetVBPointer(frame, &triangles), 6 * ((v - 2) / 2));
        ASSERT_NE(triangles, nullptr);
        // The second triangle of the first quad is vertices 2, 1, 3.
        const std::vector<Vector3D> strip = sphere.Vertices();
        EXPECT_EQ(triangles[9], float(strip[2].x));
        EXPECT_EQ(triangles[12], float(strip[1].x));
        EXPECT_EQ(frame.m[12], OnGround(10.0, 20.0).x);
    }
}

TEST(CSphere, StyleOutsideTheRangeBuildsNothing) {
    Sphere sphere = MakeSphere(3, SphereStyle(7));
    sphere.Rebuild();
    EXPECT_EQ(sphere.GetVertexCount(), 0);
    EXPECT_EQ(sphere.GetLineIndexCount(), 0);
    kmt::Matrix4D frame;
    float *triangles = nullptr;
    EXPECT_EQ(sphere.GetVBPointer(frame, &triangles), 0);
}

TEST(CSphere, PitchTiltsTheVertices) {
    Sphere sphere = MakeSphere(3, SphereUpperHalf);
    sphere.Rebuild();
    const float topBefore = sphere.LocalBox().maxZ;
    sphere.SetPosition(0, 0, 0, 0, 90, 0, PositionFlags::kKeepPosition | PositionFlags::kKeepYaw);
    EXPECT_TRUE(sphere.GetRenderDataDirty());
    sphere.Rebuild();
    // The pole of the upper half turns from up to a horizontal axis.
    double highest = -1e9;
    for (const Vector3D &v : sphere.Vertices())
        highest = std::max(highest, v.z);
    // The height stays 20 because the rim, level at z = 10 before, now stands upright and reaches
    // 10 above the centre.
    EXPECT_NEAR(highest, 20.0, 1e-4);
    EXPECT_FLOAT_EQ(topBefore, 20.0f);
    bool reachesSideways = false;
    for (const Vector3D &v : sphere.Vertices())
        reachesSideways |= std::fabs(std::fabs(v.y) - 10.0) < 1e-4 && std::fabs(v.z - 10.0) < 1e-4;
    EXPECT_TRUE(reachesSideways);
}

} // namespace
