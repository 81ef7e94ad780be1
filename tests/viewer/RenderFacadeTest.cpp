#include <cmath>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "primitives/C3DArrow.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CPolygonWater.h"
#include "primitives/CRegularPolygon.h"
#include "primitives/CSphere.h"
#include "primitives/CTerrainHole.h"
#include "scene/ObjectFactory.h"
#include "scene/ObjectManager.h"
#include "scene/CInformationTree.h"
#include "scene/CRenderable.h"
#include "scene/SceneLock.h"
#include "viewer/CGLWindow.h"
#include "viewer/ScenePassPlan.h"
#include "viewer/TerrainViewer.h"
#include "viewer/ViewerGlobals.h"

namespace {

using kmt::Vector3D;

constexpr double R = CCoordSystem::kEarthRadius;

// A drawable registered in the window under a fixed id; counts selections.
class CountingBall : public CRenderable {
public:
    void SetSelectState(bool selected) override {
        if (selected)
            ++selections;
    }
    int selections = 0;
};

// The render facade of a running viewer whose start camera looks straight
// down at the globe (source system: longitude, latitude in degrees and
// altitude in metres).
class RenderFacadeTest : public ::testing::Test {
protected:
    static constexpr int kWidth = 64, kHeight = 48;

    void SetUp() override { ASSERT_TRUE(m_viewer.Start(nullptr, kWidth, kHeight)); }
    void TearDown() override {
        render().SetSnappingMode(0);
        // The window releases the object after a frame, or at its teardown.
        if (m_ball)
            m_viewer.window->Scene().RemoveObject(kBallId);
        // Out of the tree, the window and the terrain's overlays.
        if (!m_drapedId.empty())
            CInformationTree::DeleteItem(m_viewer.hWnd, m_drapedId);
        for (const std::string &id : m_treeIds)
            CInformationTree::DeleteItem(m_viewer.hWnd, id);
        m_viewer.Stop();
    }
    static TerrainViewer_Render &render() { return TerrainViewer::instance().render; }
    void RegisterBall() {
        ScopedLock lock(&SceneLock());
        m_ball = new CountingBall;
        ASSERT_TRUE(m_viewer.window->GetObjectRegistry().Register(kBallId, m_ball));
    }

    // The ground under the window's centre (source system, degrees).
    void GroundAtCentre(double &lon, double &lat) {
        long mask = TerrainViewer_Render::kPickTerrain;
        double alt = 0.0;
        std::string id;
        ASSERT_TRUE(render().ScreenToWorld(m_viewer.hWnd, kWidth / 2, kHeight / 2, "__ROOT__",
                                           mask, lon, lat, alt, id));
    }
    // A square terrain hole (source system, degrees), deleted at the end.
    void MakeHole(double west, double south, double side) {
        // In the source system, as the host gives outlines.
        const std::vector<Vector3D> ring = {{west, south, 0.0},
                                            {west + side, south, 0.0},
                                            {west + side, south + side, 0.0},
                                            {west, south + side, 0.0}};
        CTerrainHole *hole =
            ObjectFactory::Produce(m_viewer.hWnd, "__ROOT__", [&](ISceneWindow &) {
                return new CTerrainHole(ring, L"hole");
            });
        ASSERT_NE(nullptr, hole);
        // Seen from this far: let it show.
        hole->SetMaxVisibilityDistance(1.0e8);
        m_treeIds.push_back(hole->GetID());
    }

    const std::string kBallId = "facade-test-ball";
    CountingBall *m_ball = nullptr;
    std::string m_drapedId;
    std::vector<std::string> m_treeIds; // deleted at the end
    test::RunningViewer m_viewer;
};

TEST_F(RenderFacadeTest, ScreenToWorldOverTheBareGlobeHitsTheSphere) {
    const HWND hWnd = m_viewer.hWnd;
    struct PickCase {
        const char *name;
        long mask;
        long kind;
        double altitude;
    };
    // The terrain (the sphere without elevation) lies in front of the
    // reference sphere 1000 m below it.
    const PickCase cases[] = {
        {"terrain", TerrainViewer_Render::kPickTerrain, TerrainViewer_Render::kPickTerrain, 0.0},
        {"inner sphere", TerrainViewer_Render::kPickInnerSphere,
         TerrainViewer_Render::kPickInnerSphere, -1000.0},
        {"terrain before the inner sphere",
         TerrainViewer_Render::kPickTerrain | TerrainViewer_Render::kPickInnerSphere,
         TerrainViewer_Render::kPickTerrain, 0.0},
    };
    for (const PickCase &c : cases) {
        SCOPED_TRACE(c.name);
        long mask = c.mask;
        double lon = 0.0, lat = 0.0, alt = 1e9;
        std::string id = "stale";
        ASSERT_TRUE(render().ScreenToWorld(hWnd, kWidth / 2, kHeight / 2, "__ROOT__", mask, lon,
                                           lat, alt, id));
        EXPECT_EQ(c.kind, mask);
        EXPECT_TRUE(id.empty());
        EXPECT_NEAR(c.altitude, alt, 0.5);
        EXPECT_LE(std::fabs(lat), 90.0);

        // And back: the point lands under the pixel it was picked at.
        double sx = -1.0, sy = -1.0;
        bool visible = false;
        EXPECT_TRUE(render().WorldToScreen(hWnd, lon, lat, alt, sx, sy, 0, visible));
        EXPECT_TRUE(visible);
        EXPECT_NEAR(kWidth / 2, sx, 1.5);
        EXPECT_NEAR(kHeight / 2, sy, 1.5);
    }
    double x = 0.0, y = 0.0, z = 0.0;
    EXPECT_TRUE(render().ScreenToTerrain(hWnd, kWidth / 2, kHeight / 2, x, y, z));
    EXPECT_NEAR(0.0, z, 0.5);
}

// A circle clamped to the ground is drawn into the terrain's overlay tiles,
// not into the scene: the pick finds it where the terrain under the window
// point shows it, at the terrain's point.
TEST_F(RenderFacadeTest, ScreenToWorldPicksAnObjectDrapedOnTheTerrain) {
    using Render = TerrainViewer_Render;
    const HWND hWnd = m_viewer.hWnd;
    const int cx = kWidth / 2, cy = kHeight / 2;
    double lon = 0.0, lat = 0.0;
    ASSERT_NO_FATAL_FAILURE(GroundAtCentre(lon, lat));
    // 1000 km around the ground under the window's centre: about two
    // pixels of the whole globe the start camera shows.
    CRegularPolygon *circle =
        ObjectManager::CreateCircle(hWnd, Vector3D(lon, lat, 0.0), 1000000.0, 64, 0xFF0000FFu,
                                    1.0, 0xFF0000FFu, HeightClampToGround, "__ROOT__", L"draped");
    ASSERT_NE(nullptr, circle);
    m_drapedId = circle->GetID();
    // Seen from this far the overlay tiles are the roots: let it show there.
    circle->SetMaxVisibilityDistance(1.0e8);

    struct Pick {
        long mask = 0;
        double x = 0.0, y = 0.0, z = 0.0;
        std::string id;
        bool found = false;
    };
    const auto pickAt = [&](int x, int y, long asked) {
        Pick p;
        p.mask = asked;
        p.found = render().ScreenToWorld(hWnd, x, y, "__ROOT__", p.mask, p.x, p.y, p.z, p.id);
        return p;
    };
    // The cull pass drapes the circle and the terrain loader paints the
    // tiles under it; the pick sees it once a frame drew such a tile.
    ASSERT_TRUE(test::WaitFor([&] {
        return pickAt(cx, cy, Render::kPickOtherObject | Render::kPickTerrain).mask ==
               Render::kPickOtherObject;
    }));

    struct Case {
        const char *name;
        int x, y;
        long mask;
        long kind;
        bool circle;
    };
    const Case cases[] = {
        {"on the circle", cx, cy, Render::kPickOtherObject | Render::kPickTerrain,
         Render::kPickOtherObject, true},
        {"on the circle, objects only", cx, cy, Render::kPickOtherObject,
         Render::kPickOtherObject, true},
        // A shape counts as "any other object", not as a feature geometry.
        {"feature geometries asked for", cx, cy,
         Render::kPickFeatureGeometry | Render::kPickTerrain, Render::kPickTerrain, false},
        {"beside the circle", cx + 7, cy, Render::kPickOtherObject | Render::kPickTerrain,
         Render::kPickTerrain, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Pick p = pickAt(c.x, c.y, c.mask);
        ASSERT_TRUE(p.found);
        EXPECT_EQ(c.kind, p.mask);
        EXPECT_EQ(c.circle ? m_drapedId : std::string(), p.id);
        EXPECT_NEAR(0.0, p.z, 0.5) << "the point lies on the ground";
        if (c.circle) {
            EXPECT_NEAR(lon, p.x, 1e-6) << "the terrain's point under the window point";
            EXPECT_NEAR(lat, p.y, 1e-6);
        }
    }
}

// Solids that keep no outline ring (cylinders, cones, 3D arrows) are picked
// at the window point that shows them.
TEST_F(RenderFacadeTest, ScreenToWorldPicksSolidsAtTheirScreenPoint) {
    using Render = TerrainViewer_Render;
    const HWND hWnd = m_viewer.hWnd;
    const int cx = kWidth / 2, cy = kHeight / 2;
    double lon = 0.0, lat = 0.0;
    ASSERT_NO_FATAL_FAILURE(GroundAtCentre(lon, lat));
    // Hundreds of kilometres, a few pixels of the whole globe.
    const Vector3D at(lon + 2.0, lat, 0.0);
    const std::string root = "__ROOT__";
    struct Case {
        const char *name;
        std::function<CRenderablePrimitive *()> make;
        // Picked at the window's centre (on the top, or the cone's side,
        // beside the axis), else at the screen point of the shape's anchor
        // (the middle of the arrow, on its shaft).
        bool atCentre;
    };
    const Case cases[] = {
        {"cylinder",
         [&] {
             return ObjectManager::CreateCylinder(hWnd, at, 800000.0, 400000.0, 32, 0xFF0000,
                                                  1.0, 0xFF0000, HeightAbsolute, root, L"cyl");
         },
         true},
        {"cone",
         [&] {
             return ObjectManager::CreateCone(hWnd, at, 800000.0, 400000.0, 32, 0xFF0000, 1.0,
                                              0xFF0000, HeightAbsolute, root, L"cone");
         },
         true},
        {"3D arrow",
         [&] {
             return ObjectManager::Create3DArrow(hWnd, at, 0.0, 4000000.0, 0, 300000.0, 0xFF0000,
                                                 1.0, 0xFF0000, HeightAbsolute, root, L"arrow");
         },
         false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CRenderablePrimitive *solid = c.make();
        ASSERT_NE(nullptr, solid);
        const std::string id = solid->GetID();
        solid->SetMaxVisibilityDistance(1.0e8);
        int x = cx, y = cy;
        if (!c.atCentre) {
            Vector3D anchor = solid->GetPosition();
            CCoordSystem::WorldToSource(anchor);
            double sx = 0.0, sy = 0.0;
            bool visible = false;
            ASSERT_TRUE(render().WorldToScreen(hWnd, anchor.x, anchor.y, anchor.z, sx, sy, 0,
                                               visible));
            ASSERT_TRUE(visible);
            x = int(std::lround(sx));
            y = int(std::lround(sy));
        }
        std::string picked;
        // Built for drawing by a frame, then picked.
        EXPECT_TRUE(test::WaitFor(
            [&] {
                long mask = Render::kPickOtherObject;
                double px = 0.0, py = 0.0, pz = 0.0;
                picked.clear();
                return render().ScreenToWorld(hWnd, x, y, "__ROOT__", mask, px, py, pz, picked) &&
                       picked == id;
            },
            20000))
            << "picked '" << picked << "' at " << x << ", " << y;
        ASSERT_TRUE(CInformationTree::DeleteItem(hWnd, id));
    }
}

// The pick lets an object below the shown relief win where the view cut a
// terrain hole: the cull pass files the holes it shows into the view's list,
// which the host's pick tests under the list's lock with the geographic
// point where the terrain was hit.
TEST_F(RenderFacadeTest, TheViewListsTheTerrainHolesItShowsForThePick) {
    const HWND hWnd = m_viewer.hWnd;
    const int cx = kWidth / 2, cy = kHeight / 2;
    double lon = 0.0, lat = 0.0;
    ASSERT_NO_FATAL_FAILURE(GroundAtCentre(lon, lat));
    const double kDegree = 3.14159265358979323846 / 180.0;
    const auto inAHole = [&] {
        return m_viewer.window->Views().ViewAt(cx, cy)->GetCullVisitor().AnyTerrainHole(
            [&](CTerrainHole &hole) { return hole.ContainsLonLat(lon * kDegree, lat * kDegree); });
    };
    const auto makeHole = [&](double west, double south, double side) {
        MakeHole(west, south, side);
    };
    // A hole beside the point is shown but does not hold it.
    makeHole(lon + 20.0, lat - 3.0, 6.0);
    ASSERT_TRUE(test::WaitFor([&] {
        return !m_viewer.window->Views().ViewAt(cx, cy)->GetCullVisitor().GetTerrainHoles().empty();
    }));
    m_viewer.WaitForPasses(2);
    EXPECT_FALSE(inAHole());
    makeHole(lon - 3.0, lat - 3.0, 6.0);
    EXPECT_TRUE(test::WaitFor(inAHole));
    // Out of the tree, out of the list.
    for (const std::string &hole : m_treeIds)
        ASSERT_TRUE(CInformationTree::DeleteItem(hWnd, hole));
    m_treeIds.clear();
    EXPECT_TRUE(test::WaitFor([&] { return !inAHole(); }));
}

// An object below the ground under the window point: the opaque globe
// without relief lets the object win, a see-through terrain in front of it
// wins, unless the point lies in a terrain hole the view shows; with no
// object found the terrain wins, hole or not.
TEST_F(RenderFacadeTest, ScreenToWorldLetsAnObjectBelowATerrainHoleWin) {
    using Render = TerrainViewer_Render;
    const HWND hWnd = m_viewer.hWnd;
    const int cx = kWidth / 2, cy = kHeight / 2;
    double lon = 0.0, lat = 0.0;
    ASSERT_NO_FATAL_FAILURE(GroundAtCentre(lon, lat));
    // A sphere of 300 km resting on a point 1000 km down on the eye's ray
    // through the centre (the start camera looks at the earth's centre):
    // the ray runs along its axis through both poles, the nearer one 400 km
    // below the ground.
    CSphere *sphere = ObjectManager::CreateSphere(hWnd, Vector3D(lon, lat, -1.0e6), 300000.0,
                                                  SphereNormal, 8, 0xFF00FF00u, 1.0, 0xFF00FF00u,
                                                  HeightAbsolute, "__ROOT__", L"buried");
    ASSERT_NE(nullptr, sphere);
    const std::string sphereId = sphere->GetID();
    // Seen from this far: let it show (the frame builds what it shows).
    sphere->SetMaxVisibilityDistance(1.0e8);
    m_treeIds.push_back(sphereId);
    CScene &scene = m_viewer.window->Scene();
    struct OpacityScope {
        CScene &scene;
        ~OpacityScope() { scene.terrainOpacity = 1.0; }
    } restoreOpacity{scene};

    const long both = Render::kPickOtherObject | Render::kPickTerrain;
    const auto pick = [&](long asked, std::string &found) {
        long kind = asked;
        double x = 0.0, y = 0.0, z = 0.0;
        found.clear();
        return render().ScreenToWorld(hWnd, cx, cy, "__ROOT__", kind, x, y, z, found) ? kind
                                                                                        : 0L;
    };
    struct Case {
        const char *name;
        double opacity;
        long asked;
        long kind;
    };
    const auto check = [&](const Case &c) {
        SCOPED_TRACE(c.name);
        scene.terrainOpacity = c.opacity;
        std::string found;
        EXPECT_EQ(c.kind, pick(c.asked, found));
        EXPECT_EQ(c.kind == Render::kPickOtherObject ? sphereId : std::string(), found);
    };
    // The sphere is hit once a frame has built it.
    ASSERT_TRUE(test::WaitFor([&] {
        std::string found;
        return pick(both, found) == Render::kPickOtherObject;
    }));
    const Case withoutHole[] = {
        {"opaque flat globe", 1.0, both, Render::kPickOtherObject},
        {"see-through terrain in front", 0.5, both, Render::kPickTerrain},
        {"objects only", 0.5, Render::kPickOtherObject, Render::kPickOtherObject},
    };
    for (const Case &c : withoutHole)
        check(c);

    MakeHole(lon - 3.0, lat - 3.0, 6.0);
    const double kDegree = 3.14159265358979323846 / 180.0;
    ASSERT_TRUE(test::WaitFor([&] {
        return m_viewer.window->Views().ViewAt(cx, cy)->GetCullVisitor().AnyTerrainHole(
            [&](CTerrainHole &hole) { return hole.ContainsLonLat(lon * kDegree, lat * kDegree); });
    }));
    const Case inHole[] = {
        {"see-through terrain over a hole", 0.5, both, Render::kPickOtherObject},
        {"terrain only, over a hole", 0.5, Render::kPickTerrain, Render::kPickTerrain},
    };
    for (const Case &c : inHole)
        check(c);
}

TEST_F(RenderFacadeTest, ScreenToWorldRefusalsKeepTheMask) {
    const HWND hWnd = m_viewer.hWnd;
    struct Refusal {
        const char *name;
        int x, y;
        uint8_t snapping;
        long mask;
    };
    const Refusal cases[] = {
        {"left of the client area", -5, 10, 0, TerrainViewer_Render::kPickTerrain},
        {"on the left edge", 0, 10, 0, TerrainViewer_Render::kPickTerrain},
        {"on the bottom edge", 10, kHeight, 0, TerrainViewer_Render::kPickTerrain},
        {"far outside", 5000, 5000, 0, TerrainViewer_Render::kPickTerrain},
        {"snapping without object kinds", kWidth / 2, kHeight / 2, 1,
         TerrainViewer_Render::kPickTerrain},
        {"nothing asked for", kWidth / 2, kHeight / 2, 0, 0},
    };
    for (const Refusal &c : cases) {
        SCOPED_TRACE(c.name);
        render().SetSnappingMode(c.snapping);
        long mask = c.mask;
        double x = 7.0, y = 8.0, z = 9.0;
        std::string id = "kept";
        EXPECT_FALSE(render().ScreenToWorld(hWnd, c.x, c.y, "__ROOT__", mask, x, y, z, id));
        EXPECT_EQ(c.mask, mask);
        EXPECT_EQ(7.0, x);
        EXPECT_EQ("kept", id);
    }
    // Another window handle is refused the same way.
    long mask = TerrainViewer_Render::kPickTerrain;
    double x = 0.0, y = 0.0, z = 0.0;
    std::string id;
    EXPECT_FALSE(render().ScreenToWorld(reinterpret_cast<HWND>(0x1234), kWidth / 2, kHeight / 2,
                                        "__ROOT__", mask, x, y, z, id));
    EXPECT_EQ(TerrainViewer_Render::kPickTerrain, mask);
}

TEST_F(RenderFacadeTest, PointsBehindTheEyeOrOutsideTheWindowAreNotOnTheScreen) {
    const HWND hWnd = m_viewer.hWnd;
    // The start camera looks at the earth's centre: far above it, behind
    // the eye, and the far side of the earth seen through it.
    const Vector3D eye = m_viewer.window->Scene().Eye();
    Vector3D behind = eye * 2.0;
    CCoordSystem::WorldToSource(behind);
    double sx = 0.0, sy = 0.0;
    bool visible = true;
    EXPECT_FALSE(render().WorldToScreen(hWnd, behind.x, behind.y, behind.z, sx, sy, 0, visible));
    EXPECT_FALSE(visible);
    // A point three earth radii off the line of sight lies 40 degrees aside,
    // outside the view's opening.
    Vector3D aside = Vector3D(eye.y, -eye.x, 0.0);
    aside.Normalize();
    aside = aside * (3.0 * R);
    CCoordSystem::WorldToSource(aside);
    visible = true;
    EXPECT_FALSE(render().WorldToScreen(hWnd, aside.x, aside.y, aside.z, sx, sy, 0, visible));
    EXPECT_FALSE(visible);
}

TEST_F(RenderFacadeTest, AddFocusTwiceKeepsOneEntry) {
    RegisterBall();
    const HWND hWnd = m_viewer.hWnd;
    EXPECT_TRUE(render().AddFocus(hWnd, kBallId));
    EXPECT_TRUE(render().AddFocus(hWnd, kBallId));
    EXPECT_EQ(1u, m_viewer.window->GetObjectRegistry().GetFocused().size());
    EXPECT_EQ(1, m_ball->selections);
    EXPECT_FALSE(render().AddFocus(hWnd, "no-such-object"));
    EXPECT_TRUE(render().ClearFocus(hWnd));
    EXPECT_TRUE(m_viewer.window->GetObjectRegistry().GetFocused().empty());
}

TEST_F(RenderFacadeTest, AddToSubViewListsADrawableOnceAndAsksForAFraming) {
    RegisterBall();
    const HWND hWnd = m_viewer.hWnd;
    CScene &scene = m_viewer.window->Scene();
    EXPECT_TRUE(render().AddToSubView(hWnd, kBallId));
    EXPECT_TRUE(render().AddToSubView(hWnd, kBallId));
    EXPECT_EQ(1u, scene.SubViewObjects().size());
    EXPECT_FALSE(scene.subViewFollowsCamera);
    EXPECT_FALSE(render().AddToSubView(hWnd, "no-such-object"));
    // Removing the object from the window takes it out of the sub view.
    EXPECT_TRUE(scene.RemoveObject(kBallId));
    m_ball = nullptr;
    EXPECT_TRUE(scene.SubViewObjects().empty());
}

TEST_F(RenderFacadeTest, SettingsOfTheFacade) {
    render().SetSnappingTolerance(30);
    EXPECT_EQ(10u, render().GetSnappingTolerance());
    render().SetSnappingTolerance(3);
    EXPECT_EQ(3u, render().GetSnappingTolerance());
    render().SetSnappingTolerance(5);

    render().m_snapPointValid = 1;
    render().SetSnappingMode(2);
    EXPECT_EQ(2, render().GetSnappingMode());
    EXPECT_TRUE(render().HasSnapPoint());
    render().SetSnappingMode(0);
    EXPECT_FALSE(render().HasSnapPoint());

    // The stereo settings are process-wide: any handle sets them.
    const HWND noViewer = reinterpret_cast<HWND>(0x4321);
    render().SetStereoMode(noViewer, 1);
    EXPECT_EQ(1, render().GetStereoMode());
    render().SetStereoMode(noViewer, 0);
    render().SetStereoEnable(noViewer, true);
    EXPECT_TRUE(render().GetStereoEnable());
    render().SetStereoEnable(noViewer, false);

    int left = -1, top = -1, width = 0, height = 0;
    EXPECT_TRUE(render().GetRenderRect(m_viewer.hWnd, left, top, width, height));
    EXPECT_EQ(0, left);
    EXPECT_EQ(0, top);
    EXPECT_EQ(kWidth, width);
    EXPECT_EQ(kHeight, height);
    EXPECT_FALSE(render().GetRenderRect(noViewer, left, top, width, height));

    const HICON icon = platform::LoadCursorResource(146);
    EXPECT_TRUE(render().SetMouseCursor(m_viewer.hWnd, icon));
    EXPECT_EQ(icon, platform::GetCursor(m_viewer.hWnd));
}

TEST_F(RenderFacadeTest, CapturesDrawNoBackgroundAndNoTexts) {
    CGLWindow &window = *m_viewer.window;
    std::mutex mutex;
    std::vector<std::vector<ScenePass>> seen;
    const std::thread::id host = std::this_thread::get_id();
    auto setRecorder = [&](std::function<void(const std::vector<ScenePass> &)> recorder) {
        // The frames call the recorder under the GL lock.
        ScopedLock lock(&window.GLLock());
        window.Scene().m_passRecorder = std::move(recorder);
    };
    setRecorder([&](const std::vector<ScenePass> &passes) {
        if (std::this_thread::get_id() != host)
            return; // a frame of the render thread
        std::lock_guard guard(mutex);
        seen.push_back(passes);
    });
    int width = 64, height = 64;
    const unsigned char *profile = render().CaptureProfile(
        m_viewer.hWnd, 10.0, 0.0, 0.0, 10.01, 0.0, 0.0, 100.0, 1.0, 1.0e5, width, height);
    int panoramaWidth = 64, panoramaHeight = 0;
    const unsigned char *panorama =
        render().CapturePanorama(m_viewer.hWnd, 10.0, 0.0, 100.0, 0.0, 60.0, 30.0, 1.0, 1.0e5,
                                 panoramaWidth, panoramaHeight);
    setRecorder(nullptr);
    EXPECT_NE(nullptr, profile);
    EXPECT_NE(nullptr, panorama);
    std::lock_guard guard(mutex);
    ASSERT_FALSE(seen.empty());
    for (const std::vector<ScenePass> &passes : seen) {
        for (ScenePass pass : passes) {
            EXPECT_NE(ScenePass::TextPass, pass);
            EXPECT_NE(ScenePass::Weather, pass);
        }
    }
    // The profile's frames (the first ones) draw no sky at all.
    for (ScenePass pass : seen.front()) {
        EXPECT_NE(ScenePass::Stars, pass);
        EXPECT_NE(ScenePass::SkySphere, pass);
    }
}

// Water is on by default: a water polygon filling the view changes the
// picture, and a capture with it in view (whose context has no frame buffer
// of a window for the water's bump-map and reflection passes) succeeds and
// shows it.
TEST_F(RenderFacadeTest, WaterInViewIsDrawnAndCaptured) {
    const HWND hWnd = m_viewer.hWnd;
    TerrainViewer_Camera &camera = TerrainViewer::instance().camera;
    TerrainViewer_Utils &utils = TerrainViewer::instance().utils;
    ASSERT_TRUE(TerrainViewer::instance().effect.GetDynamicWater());
    const double lon = 110.0, lat = 40.0;
    camera.SetFlyTime(hWnd, 1);
    ASSERT_TRUE(camera.SetLookAtSphere(hWnd, lon, lat, 0.0, 20000.0));
    ASSERT_TRUE(test::WaitFor([&] {
        double x, y, altitude, tilt, heading;
        return camera.GetCameraSphere(hWnd, x, y, altitude, tilt, heading) && altitude < 30000.0;
    }));
    ASSERT_TRUE(m_viewer.WaitForPasses(2));
    // Blue-green-red pixels, rows bottom-up; a copy, the window reuses them.
    const auto capture = [&] {
        int w = kWidth, h = kHeight;
        const unsigned char *pixels = utils.CaptureScreen(hWnd, w, h);
        return pixels && w == kWidth && h == kHeight
                   ? std::vector<unsigned char>(pixels, pixels + size_t(w) * h * 3)
                   : std::vector<unsigned char>();
    };
    const std::vector<unsigned char> dry = capture();
    ASSERT_FALSE(dry.empty());

    // A lake 100 m above the sphere, far wider than the view.
    std::vector<Vector3D> ring = {{lon - 0.5, lat - 0.5, 100.0},
                                  {lon + 0.5, lat - 0.5, 100.0},
                                  {lon + 0.5, lat + 0.5, 100.0},
                                  {lon - 0.5, lat + 0.5, 100.0}};
    CPolygonWater *water =
        ObjectManager::CreateWater(hWnd, ring, HeightAbsolute, "__ROOT__", L"lake");
    ASSERT_NE(nullptr, water);
    m_treeIds.push_back(water->GetID());
    // The frames measure how much water the view shows before they draw it.
    ASSERT_TRUE(m_viewer.WaitForPasses(4));
    const std::vector<unsigned char> wet = capture();
    ASSERT_FALSE(wet.empty()) << "the capture with water in view failed";
    int changed = 0;
    for (size_t i = 0; i < wet.size(); i += 3)
        changed += std::abs(int(wet[i]) - int(dry[i])) + std::abs(int(wet[i + 1]) - int(dry[i + 1])) +
                       std::abs(int(wet[i + 2]) - int(dry[i + 2])) > 24;
    EXPECT_GT(changed, kWidth * kHeight / 2) << "the water covers the view";
    const unsigned char *centre = &wet[(size_t(kHeight / 2) * kWidth + kWidth / 2) * 3];
    EXPECT_GE(centre[0], centre[2]) << "water is bluish (blue " << int(centre[0]) << ", red "
                                    << int(centre[2]) << ")";
}

} // namespace
