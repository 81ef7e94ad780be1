#include "render/SphereMesh.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>

#include "support/OffscreenTarget.h"

namespace {

double MaxRadiusError(const std::vector<float> &vertices, double radius) {
    double worst = 0.0;
    for (size_t i = 0; i < vertices.size(); i += 3) {
        const double r = std::sqrt(double(vertices[i]) * vertices[i] +
                                   double(vertices[i + 1]) * vertices[i + 1] +
                                   double(vertices[i + 2]) * vertices[i + 2]);
        worst = std::max(worst, std::fabs(r - radius));
    }
    return worst;
}

TEST(SphereMesh, GlobeBuildGivesFineAndCoarseVerticesOnTheSphere) {
    SphereMesh globe(-6378137.0f); // the sign of the radius is dropped
    globe.Build(6, 3);
    EXPECT_EQ(globe.GetFineVertices().size(), 98304u * 3);
    EXPECT_EQ(globe.GetCoarseVertices().size(), 1536u * 3);
    // Single precision at this radius: half a metre per component.
    EXPECT_LT(MaxRadiusError(globe.GetFineVertices(), 6378137.0), 1.0);
    EXPECT_LT(MaxRadiusError(globe.GetCoarseVertices(), 6378137.0), 1.0);
}

TEST(SphereMesh, DepthZeroIsTheOctahedron) {
    SphereMesh mesh(1.0f);
    mesh.Build(0, 1);
    EXPECT_EQ(mesh.GetFineVertices().size(), 8u * 9);
    EXPECT_TRUE(mesh.GetCoarseVertices().empty());
    // Counter-clockwise from outside: every face normal points away from the centre.
    const std::vector<float> &v = mesh.GetFineVertices();
    for (size_t t = 0; t < v.size(); t += 9) {
        const kmt::Vector3D a(v[t], v[t + 1], v[t + 2]), b(v[t + 3], v[t + 4], v[t + 5]),
            c(v[t + 6], v[t + 7], v[t + 8]);
        EXPECT_GT(((b - a) ^ (c - a)).Dot(a + b + c), 0.0) << "face " << t / 9;
    }
}

// Angle from the eye's view of the planet's centre to the far edge of a
// block's bounding sphere, against the silhouette's half-angle.
bool WhollyInsideCone(const SphereMesh &mesh, int block, const kmt::Vector3D &eye) {
    const float *t = mesh.GetBlockTriangle(block);
    kmt::Vector3D centre(0, 0, 0);
    for (int i = 0; i < 3; ++i)
        centre += kmt::Vector3D(t[3 * i], t[3 * i + 1], t[3 * i + 2]) / 3.0;
    double radius = 0.0; // a sphere around the centroid holding all three vertices
    for (int i = 0; i < 3; ++i)
        radius = std::max(radius,
                          (kmt::Vector3D(t[3 * i], t[3 * i + 1], t[3 * i + 2]) - centre).Length());
    const kmt::Vector3D toBlock = centre - eye;
    const double d = toBlock.Length();
    const double theta = std::acos((-eye).Dot(toBlock) / (eye.Length() * d));
    const double halfAngle = std::asin(6.378137 / eye.Length());
    return d > radius && theta + std::asin(radius / d) < halfAngle;
}

TEST(SphereMesh, SkyDomeHidesOnlyBlocksWhollyInsideThePlanetsCone) {
    SphereMesh dome(6.53745f);
    dome.BuildBlocks(6, 4, 2);
    ASSERT_EQ(dome.GetBlockCount(), 128);
    EXPECT_EQ(dome.GetBlockTriangles().size(), 32768u * 9);

    const kmt::Vector3D eye(0, 0, 20);
    dome.UpdateHorizonCulling(eye);
    int hidden = 0;
    for (int k = 0; k < dome.GetBlockCount(); ++k) {
        const float *t = dome.GetBlockTriangle(k);
        const double z = (t[2] + t[5] + t[8]) / 3.0;
        hidden += dome.IsBlockHidden(k);
        // A block the cone holds whole (with a margin) is hidden; one that
        // reaches out of it is not.
        if (!WhollyInsideCone(dome, k, eye)) {
            EXPECT_FALSE(dome.IsBlockHidden(k)) << k;
        }
        // The cone holds the blocks around both poles: those on the near
        // side are turned away and culled by their winding when drawn.
        if (std::fabs(z) > 6.4) {
            EXPECT_TRUE(dome.IsBlockHidden(k)) << "block at a pole " << k;
        }
    }
    EXPECT_GT(hidden, 0);
    EXPECT_LT(hidden, 128);

    dome.UpdateHorizonCulling(kmt::Vector3D(0, 0, 6));
    for (int k = 0; k < dome.GetBlockCount(); ++k)
        EXPECT_FALSE(dome.IsBlockHidden(k)) << "an eye inside the planet hides nothing";
}

TEST(SphereMesh, DrawsTheGlobeNearAndFar) {
    test::OffscreenTarget target(32, 32);
    ASSERT_TRUE(target.IsValid());
    SphereMesh globe(1.0f);
    globe.Build(3, 1);
    for (bool near : {true, false}) {
        glClearColor(0, 0, 0, 1);
        glClear(GL_COLOR_BUFFER_BIT);
        glMatrixMode(GL_PROJECTION);
        glLoadIdentity();
        glOrtho(-2, 2, -2, 2, -2, 2);
        glMatrixMode(GL_MODELVIEW);
        glLoadIdentity();
        glColor3f(0.58875f, 0.66125f, 0.735f);
        near ? globe.DrawNear() : globe.DrawFar();
        const uint32_t p = target.PixelRGBA(16, 16);
        EXPECT_NEAR(int(p >> 24), 150, 1) << near;
        EXPECT_NEAR(int((p >> 16) & 0xFF), 168, 1) << near;
        EXPECT_NEAR(int((p >> 8) & 0xFF), 187, 1) << near;
        EXPECT_EQ(target.PixelRGBA(1, 1) >> 8, 0u) << "outside the globe";
    }
}

} // namespace
