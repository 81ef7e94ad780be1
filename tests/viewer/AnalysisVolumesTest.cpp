#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "core/CCoordSystem.h"
#include "viewer/ShadowVolumes.h"
#include "viewer/VisibilityVolumes.h"

namespace {

using kmt::Vector3D;

constexpr double kPi = 3.14159265358979323846;

Vector3D VertexOf(const VolumeItem &item, uint32_t index) {
    const float *v = item.vertices.data() + 3 * index;
    return Vector3D(v[0], v[1], v[2]);
}

// An observer at the origin looking along +x with a wide frustum.
class VisibilityVolumesTest : public ::testing::Test {
protected:
    void SetUp() override {
        volumes.SetObserver(Vector3D(), Vector3D(1.0, 0.0, 0.0));
        volumes.SetFrustum(VisibilityVolumes::FrustumAlong(
            Vector3D(1.0, 0.0, 0.0), Vector3D(0.0, 0.0, 1.0), kPi / 2.0, kPi / 2.0, 1000.0));
    }
    // A triangle in the plane x = distance whose front faces the observer.
    std::vector<float> FacingTriangle(double distance) {
        const float d = static_cast<float>(distance);
        return {d, -1.0f, -1.0f, d, -1.0f, 1.0f, d, 1.0f, 0.0f};
    }
    VisibilityVolumes volumes;
    kmt::Matrix4D identity;
};

TEST_F(VisibilityVolumesTest, WholeTrianglesOnlyMakeItems) {
    std::vector<float> five = FacingTriangle(50.0);
    five.insert(five.end(), {50.0f, 3.0f, 3.0f, 50.0f, 4.0f, 3.0f});
    volumes.AddTriangles(five.data(), 5, identity, false);
    ASSERT_EQ(1u, volumes.Items().size());
    EXPECT_EQ(24u, volumes.Items()[0].VertexCount());
    EXPECT_TRUE(volumes.HasVolumes());

    volumes.Clear();
    EXPECT_FALSE(volumes.HasVolumes());
    volumes.AddTriangles(five.data(), 2, identity, false);
    EXPECT_TRUE(volumes.Items().empty());
    const float degenerate[] = {50, 0, 0, 50, 0, 0, 50, 1, 1};
    volumes.AddTriangles(degenerate, 3, identity, false);
    EXPECT_TRUE(volumes.Items().empty());
    EXPECT_FALSE(volumes.HasVolumes());
}

TEST_F(VisibilityVolumesTest, ExtrusionReachesPastTheTriangle) {
    const std::vector<float> triangle = FacingTriangle(50.0);
    const Vector3D source(50.0, 1.0, 0.0); // the third vertex, about 50 m away
    const struct {
        double length, farDistance;
    } cases[] = {{20.0, source.Length() + 1.0}, {0.0, 100.0}, {500.0, 500.0}};
    for (const auto &c : cases) {
        volumes.Clear();
        volumes.SetExtrusionLength(c.length);
        volumes.AddTriangles(triangle.data(), 3, identity, false);
        ASSERT_EQ(1u, volumes.Items().size()) << c.length;
        // The far cap follows the near one, reversed: its first vertex is
        // the third source vertex's.
        const Vector3D far = VertexOf(volumes.Items()[0], 3);
        EXPECT_NEAR(c.farDistance, far.Length(), 1e-3) << c.length;
        EXPECT_NEAR(source.Length() + 0.1, VertexOf(volumes.Items()[0], 2).Length(), 1e-3);
        EXPECT_NEAR(1.0, far.Dot(source) / far.Length() / source.Length(), 1e-9);
    }
}

TEST_F(VisibilityVolumesTest, TrianglesTurnedAwayHideOnlyWhenDoubleSided) {
    const float away[] = {50, -1, -1, 50, 1, 0, 50, -1, 1};
    volumes.AddTriangles(away, 3, identity, false);
    EXPECT_TRUE(volumes.Items().empty());
    volumes.AddTriangles(away, 3, identity, true);
    ASSERT_EQ(1u, volumes.Items().size());
    // Reversed: the near cap runs a, c, b.
    EXPECT_NEAR(1.0, VertexOf(volumes.Items()[0], 1).z, 0.01);
    EXPECT_NEAR(-1.0, VertexOf(volumes.Items()[0], 1).y, 0.01);

    // Behind the observer, and outside the frustum: nothing.
    volumes.Clear();
    const float behind[] = {-50, -1, -1, -50, 1, 0, -50, -1, 1};
    volumes.AddTriangles(behind, 3, identity, true);
    const std::vector<float> aside = {50, 500, -1, 50, 500, 1, 50, 502, 0};
    volumes.AddTriangles(aside.data(), 3, identity, true);
    EXPECT_TRUE(volumes.Items().empty());
}

TEST(ShadowVolumes, NothingIsBuiltWhereTheSunIsDown) {
    // An object on the equator at longitude 0; the sun in the plane of the
    // equator at the given height above the eastern horizon.
    const Vector3D origin(CCoordSystem::kEarthRadius, 0.0, 0.0);
    const float roof[] = {0, 0, 10, 0, 10, 10, 0, 0, 20};
    kmt::Matrix4D place;
    place.m[3] = origin.x;
    const struct {
        double elevation;
        size_t items;
    } cases[] = {{-1.0, 0}, {1.0, 1}, {45.0, 1}};
    for (const auto &c : cases) {
        ShadowVolumes shadows;
        const double a = c.elevation * kPi / 180.0;
        shadows.SetSunDirection(Vector3D(std::sin(a), std::cos(a), 0.0));
        shadows.AddTriangles(roof, 3, origin, place, true);
        EXPECT_EQ(c.items, shadows.Items().size()) << c.elevation;
    }
}

TEST(ShadowVolumes, PrismsRunFromJustBehindTheTriangleAwayFromTheSun) {
    const Vector3D origin(CCoordSystem::kEarthRadius, 0.0, 0.0);
    kmt::Matrix4D place;
    place.m[3] = origin.x;
    // A level roof 20 m up, its front towards the sky straight above.
    const float roof[] = {20, 0, 0, 20, 10, 0, 20, 0, 10};
    ShadowVolumes shadows;
    shadows.SetSunDirection(Vector3D(1.0, 0.0, 0.0));
    shadows.AddTriangles(roof, 3, origin, place, false);
    ASSERT_EQ(1u, shadows.Items().size());
    const VolumeItem &item = shadows.Items()[0];
    EXPECT_EQ(24u, item.VertexCount());
    EXPECT_NEAR(19.9, VertexOf(item, 0).x, 1e-4);
    EXPECT_NEAR(20.0 - 1000.0, VertexOf(item, 3).x, 1e-4);
    // Single-sided with its back to the sun: nothing.
    const float floor[] = {20, 0, 0, 20, 0, 10, 20, 10, 0};
    ShadowVolumes none;
    none.SetSunDirection(Vector3D(1.0, 0.0, 0.0));
    none.AddTriangles(floor, 3, origin, place, false);
    EXPECT_TRUE(none.Items().empty());
}

} // namespace
