/*
 * Checks the ray queries a CScene answers from geometry alone: rays against the globe, the sphere
 * 1000 m below it and the fallback of the terrain ray. The fixture builds the scene over a null
 * window and installs its own view as the current one, because a pick is bounded by that view's
 * far distance. Points are measured from the globe's centre, and queries from the eye need SetEye
 * first.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "core/CCoordSystem.h"
#include "picking/ScenePickRecord.h"
#include "viewer/CScene.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"

namespace {

constexpr double R = CCoordSystem::kEarthRadius;

// A scene without a window and a current view with the given clip range.
class SceneRaysTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_renderSettings.showDEM = false;
        m_view.zNear = 1.0;
        m_view.zFar = 1.0e8;
        SetCurrentView(&m_view);
    }
    // The current view points into this fixture, so it is cleared before m_view is destroyed.
    void TearDown() override { SetCurrentView(nullptr); }

    RenderView m_view;
    CScene m_scene{nullptr};
};

struct RayCase {
    const char *name;
    kmt::Vector3D origin, direction;
    bool hits;
    kmt::Vector3D hit;
};

// A ray that only touches the globe counts as a miss, while one passing 1 m inside hits at x =
// sqrt(R² - (R - 1)²). For an origin inside the globe the hit is the point where the ray leaves
// it.
TEST_F(SceneRaysTest, RaysAgainstTheBareGlobe) {
    const RayCase cases[] = {
        {"towards the centre", {2 * R, 0, 0}, {-1, 0, 0}, true, {R, 0, 0}},
        {"pointing away", {2 * R, 0, 0}, {1, 0, 0}, false, {}},
        {"tangent", {2 * R, R, 0}, {-1, 0, 0}, false, {}},
        {"just inside the tangent",
         {2 * R, R - 1.0, 0},
         {-1, 0, 0},
         true,
         {std::sqrt(R * R - (R - 1.0) * (R - 1.0)), R - 1.0, 0}},
        {"from inside, up", {0, 0, 0}, {0, 0, 1}, true, {0, 0, R}},
        {"from under the ground", {R - 10.0, 0, 0}, {1, 0, 0}, true, {R, 0, 0}},
    };
    for (const RayCase &c : cases) {
        SCOPED_TRACE(c.name);
        kmt::Vector3D hit;
        ASSERT_EQ(c.hits, m_scene.IntersectRay(c.origin, c.direction, hit));
        if (!c.hits)
            continue;
        EXPECT_NEAR(c.hit.x, hit.x, 1e-3);
        EXPECT_NEAR(c.hit.y, hit.y, 1e-3);
        EXPECT_NEAR(c.hit.z, hit.z, 1e-3);
        // The shared pick record keeps the distance from the ray's origin: R for the first case,
        // 10 m for the last.
        EXPECT_NEAR((hit - c.origin).Length(), ScenePick().bestDistance, 1e-3);
        EXPECT_FALSE(ScenePick().onTerrain);
    }
}

TEST_F(SceneRaysTest, HitFromInsideBeyondTheFarDistanceIsRefused) {
    // The far distance limits the way to the exit point: 10 m for the first ray is accepted, R for
    // the one from the centre is not.
    m_view.zFar = 1000.0;
    kmt::Vector3D hit;
    EXPECT_TRUE(m_scene.IntersectRay({R - 10.0, 0, 0}, {1, 0, 0}, hit));
    EXPECT_FALSE(m_scene.IntersectRay({0, 0, 0}, {1, 0, 0}, hit));
}

TEST_F(SceneRaysTest, NoCurrentViewNoHit) {
    SetCurrentView(nullptr);
    kmt::Vector3D hit;
    EXPECT_FALSE(m_scene.IntersectRay({2 * R, 0, 0}, {-1, 0, 0}, hit));
}

TEST_F(SceneRaysTest, InnerSphereLiesAThousandMetresDown) {
    m_scene.SetEye({2 * R, 0, 0});
    kmt::Vector3D hit;
    ASSERT_TRUE(m_scene.IntersectInnerSphere({-1, 0, 0}, hit));
    EXPECT_NEAR(R - 1000.0, hit.x, 1e-6);
    // Both start at 1 so that the expected zeros must have been written by the pick.
    double latitude = 1, longitude = 1;
    ASSERT_TRUE(m_scene.PickLonLatFromEye({-1, 0, 0}, latitude, longitude));
    EXPECT_NEAR(0.0, latitude, 1e-12);
    EXPECT_NEAR(0.0, longitude, 1e-12);
    // Unlike the globe, the inner sphere is not hit from within, although the ray does leave it on
    // the far side.
    m_scene.SetEye({R - 2000.0, 0, 0}); // inside the inner sphere
    EXPECT_FALSE(m_scene.IntersectInnerSphere({-1, 0, 0}, hit));
}

// Without a shown terrain the eye's terrain ray falls back on the sphere
// 1000 m down, and only for an eye below the ground that is outside it: an
// eye above the ground hits nothing rather than a surface it cannot see.
TEST_F(SceneRaysTest, TheTerrainRayFallsBackOnTheInnerSphereOnlyBelowTheGround) {
    struct Case {
        const char *name;
        double eyeRadius, heightAboveGround;
        bool hits;
    };
    const Case cases[] = {
        {"above the ground", R + 100.0, 100.0, false},
        {"on the ground", R, 0.0, false},
        {"below the ground", R - 100.0, -100.0, true},
        {"inside the inner sphere", R - 2000.0, -2000.0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        m_scene.SetEye({c.eyeRadius, 0, 0});
        // The height is set by hand to agree with the eye. At R - 100 looking down, the fallback
        // lies 900 m ahead, at R - 1000.
        m_scene.heightAboveGround = c.heightAboveGround;
        kmt::Vector3D hit;
        ASSERT_EQ(c.hits, m_scene.IntersectTerrainFromEye({-1, 0, 0}, hit));
        if (c.hits) {
            EXPECT_NEAR(R - 1000.0, hit.x, 1e-6);
        }
    }
}

TEST_F(SceneRaysTest, GroundHeightWithTheTerrainHiddenIsZero) {
    for (double latitude : {-1.0, 0.0, 0.5, 3.5})
        EXPECT_EQ(0.0, m_scene.GetGroundHeight(0.3, latitude, 0));
}

TEST_F(SceneRaysTest, PickFromEyeOnlyForTheCurrentViewer) {
    m_scene.SetEye({2 * R, 0, 0});
    kmt::Vector3D hit;
    EXPECT_FALSE(m_scene.PickFromEye({-1, 0, 0}, hit)); // no window is the current viewer
}

} // namespace
