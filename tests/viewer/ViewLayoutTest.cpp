/*
 * Checks how ViewLayout splits a window into views and how those views get their clip planes, fog,
 * drawing and culling. The first tests compare plain viewport, mask and hit-test results and need
 * no GL context, the later ones run in a headless context and read back GL state or offscreen
 * pixels, and the last fills real cull queues from the scene tree. The usual order is client size,
 * layout mode, cameras, then drawing or culling, since the later steps work on what the earlier
 * ones set. The GL tests share the global render settings, and one of them moves the global frame
 * number.
 */
#include "viewer/ViewLayout.h"

#include <gtest/gtest.h>

#include <GL/glew.h>

#include <cmath>
#include <vector>

#include "core/FrameValues.h"
#include "platform/gl/HeadlessGLContext.h"
#include "support/OffscreenTarget.h"
#include "viewer/RenderSettings.h"
#include "viewer/ViewScene.h"

#include "ViewTestSupport.h"
#include "primitives/CBox.h"
#include "scene/CInformationTree.h"
#include "scene/SceneTestWindow.h"

using viewtest::DownPose;
using viewtest::RecordingScene;

namespace {

constexpr double kEarthRadius = viewtest::kEarthRadius;

// Pixel rectangle with its origin at the lower left, as in GL: in mode 1 the first view, at y 300,
// is the upper one.
struct Viewport {
    int32_t x, y, w, h;
};

void ExpectViewport(const RenderView &v, const Viewport &e) {
    EXPECT_EQ(v.viewport[0], e.x);
    EXPECT_EQ(v.viewport[1], e.y);
    EXPECT_EQ(v.viewport[2], e.w);
    EXPECT_EQ(v.viewport[3], e.h);
}

} // namespace

TEST(ViewLayout, ViewportsOfEveryMode) {
    // The odd size shows where a leftover pixel goes: 801 splits into 400 and 401 columns, 601
    // into 300 lower and 301 upper rows. Mode 3 gives three columns of 1000 / 3 = 333, so column
    // 999 belongs to no view. Entries beyond the view count stay zero and are not compared.
    struct Case {
        uint8_t mode;
        int32_t width, height;
        int views;
        Viewport viewports[4];
    } cases[] = {
        {0, 801, 601, 1, {{0, 0, 801, 601}}},
        {1, 801, 601, 2, {{0, 300, 801, 301}, {0, 0, 801, 300}}},
        {2, 801, 601, 2, {{0, 0, 400, 601}, {400, 0, 401, 601}}},
        {3, 1000, 600, 3, {{0, 0, 333, 600}, {333, 0, 333, 600}, {666, 0, 333, 600}}},
        {4,
         801,
         601,
         4,
         {{0, 300, 400, 301}, {400, 300, 401, 301}, {0, 0, 400, 300}, {400, 0, 401, 300}}},
        {5, 1000, 600, 2, {{0, 0, 1000, 600}, {0, 0, 400, 300}}},
        {6, 801, 601, 1, {{0, 0, 801, 601}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << int(c.mode));
        ViewLayout layout;
        layout.Init(nullptr, 0, 0, 0);
        layout.SetClientSize(c.width, c.height);
        layout.SetLayoutMode(c.mode);
        // Setting the same size again after the mode change must still give the viewports of the
        // new mode.
        layout.SetClientSize(c.width, c.height);
        EXPECT_EQ(layout.ActiveViewCount(), c.views);
        for (int i = 0; i < c.views; ++i)
            ExpectViewport(layout.GetView(i), c.viewports[i]);
    }
}

TEST(ViewLayout, RefusesUnknownModesAndTinyClients) {
    ViewLayout layout;
    layout.SetLayoutMode(3);
    // Modes run from 0 to 6, so 7 is refused and mode 3 stays.
    layout.SetLayoutMode(7);
    EXPECT_EQ(layout.GetLayoutMode(), 3);
    layout.SetClientSize(1000, 600);
    layout.SetClientSize(10, 600); // 10 pixels or less: ignored
    layout.SetClientSize(1000, 10);
    EXPECT_EQ(layout.Width(), 1000);
    // The last of the three columns still has its 1000 x 600 place, so the refused sizes did not
    // reach the viewports either.
    ExpectViewport(layout.GetView(2), {666, 0, 333, 600});
    layout.SetClientSize(11, 11);
    EXPECT_EQ(layout.Width(), 11);
}

TEST(ViewLayout, ViewMasksFollowTheMode) {
    ViewLayout layout;
    EXPECT_EQ(layout.GetView(0).GetViewMask(), 1);
    EXPECT_EQ(layout.GetView(1).GetViewMask(), 2);
    EXPECT_EQ(layout.GetView(2).GetViewMask(), 4);
    EXPECT_EQ(layout.GetView(3).GetViewMask(), 8);
    for (uint8_t mode = 0; mode < 7; ++mode) {
        layout.SetLayoutMode(mode);
        // Mode 6 follows 5 in this loop, so view 1's mask must also return from 255 to 2 once the
        // inset is gone.
        EXPECT_EQ(layout.GetView(1).GetViewMask(), mode == 5 ? 255 : 2) << int(mode);
        EXPECT_EQ(layout.GetView(0).projectionKind,
                  mode == 6 ? RenderView::kOrthographic : RenderView::kPerspective);
    }
}

TEST(ViewLayout, ViewAtUsesStrictContainmentAndPrefersTheInset) {
    ViewLayout layout;
    layout.SetClientSize(1000, 600);
    layout.SetLayoutMode(2); // split at x = 500
    // A point strictly inside no view falls back to view 0. That holds for x = 500 on the split
    // and for x = 0. The point (999, 0) lies within view 1's columns, so it is y = 0, the window's
    // top edge, that sends it to view 0.
    const struct {
        int32_t x, y;
        int view;
    } split[] = {{250, 300, 0}, {750, 300, 1}, {500, 300, 0}, {0, 300, 0}, {999, 0, 0}};
    for (const auto &c : split)
        EXPECT_EQ(layout.ViewAt(c.x, c.y), &layout.GetView(c.view)) << c.x << "," << c.y;

    layout.SetLayoutMode(5); // inset over the lower-left 400 x 300 pixels
    // 500 from the top is 100 from the bottom, inside both the inset and the full-window view 0,
    // and the inset must win.
    EXPECT_EQ(layout.ViewAt(100, 500), &layout.GetView(1)); // window y from the top
    EXPECT_EQ(layout.ViewAt(100, 100), &layout.GetView(0));
    EXPECT_EQ(layout.ViewAt(400, 500), &layout.GetView(0)); // on the inset's edge
}

class ViewLayoutGL : public testing::Test {
protected:
    void SetUp() override {
        // GLEW looks up its entry points in the current context, so the context has to be made
        // current first.
        ASSERT_TRUE(context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        // The settings are global and the clip plane test leaves the automatic range switched off,
        // so each test here starts from the defaults.
        g_renderSettings = RenderSettings{};
    }
    void TearDown() override { platform::gl::HeadlessGLContext::ReleaseCurrent(); }
    platform::gl::HeadlessGLContext context;
};

TEST_F(ViewLayoutGL, AutomaticClipPlanesAndFog) {
    // Length of the tangent from the eye to the sphere: about 196 km from 3000 m up with an earth
    // radius near 6378 km.
    const double horizonAt3000 =
        std::sqrt(std::pow(kEarthRadius + 3000.0, 2) - kEarthRadius * kEarthRadius);
    // Near is a twentieth of the height above ground in the ordinary cases: 1000 gives 50 and
    // 60000 gives 3000, while 5 would give 0.25 and is raised to 1.
    const struct Case {
        double altitude, height;
        uint8_t interaction;
        double near, far;
        bool fog;
    } cases[] = {
        // 1000 m above ground at 3000 m: near 50, far limited by the horizon.
        {3000.0, 1000.0, 0, 50.0, 1.1 * horizonAt3000, true},
        // Very low: near at least 1, far at least 10 km.
        {5.0, 5.0, 0, 1.0, 10000.0, true},
        // Below sea level over ground / below the ground.
        {-10.0, 5.0, 0, 1.0, 10000.0, true},
        {100.0, -5.0, 0, 1.0, 20000.0, true},
        // High up: fog off.
        {60000.0, 60000.0, 0, 3000.0,
         1.1 * std::sqrt(std::pow(kEarthRadius + 60000.0, 2) - kEarthRadius * kEarthRadius), false},
        // Walking.
        {100.0, 1.5, 13, 0.5, 100000.0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "altitude " << c.altitude << " height " << c.height);
        ViewLayout layout;
        layout.SetClientSize(800, 600);
        layout.SetCameras(DownPose(c.altitude, c.height), c.interaction);
        EXPECT_DOUBLE_EQ(layout.Near(), c.near);
        EXPECT_NEAR(layout.Far(), c.far, 1e-6 * c.far);
        EXPECT_DOUBLE_EQ(layout.GetView(0).zNear, c.near);
        // Fog is state of the one context all cases share, so the fog-off case between fogged ones
        // proves it is switched both ways.
        EXPECT_EQ(glIsEnabled(GL_FOG), c.fog ? GL_TRUE : GL_FALSE);
    }

    // Fog distances over ground: start (1.02 - s) d, end (1.3 - s) d.
    ViewLayout layout;
    layout.SetCameras(DownPose(3000.0, 1000.0));
    // Here s = 1 - 0.06 = 0.94, so fog starts at 0.08 and ends at 0.36 of the far distance.
    const float s = 1.0f - float(3000.0 * 0.00002);
    GLfloat start = 0, end = 0;
    glGetFloatv(GL_FOG_START, &start);
    glGetFloatv(GL_FOG_END, &end);
    EXPECT_NEAR(start, (1.02 - s) * layout.Far(), 1.0);
    EXPECT_NEAR(end, (1.3 - s) * layout.Far(), 1.0);

    // Mode 6 never fogs; the automatic range off keeps the fixed planes.
    layout.SetLayoutMode(6);
    // The automatic range of the other modes would put near at 100 / 20 = 5 here, so 0.01 shows
    // that mode 6 has its own plane.
    layout.SetCameras(DownPose(100.0, 100.0));
    EXPECT_FALSE(glIsEnabled(GL_FOG));
    EXPECT_DOUBLE_EQ(layout.Near(), 0.01);
    layout.SetLayoutMode(0);
    g_renderSettings.autoClipRange = false;
    g_renderSettings.fixedNear = 7.0;
    g_renderSettings.fixedFar = 700.0;
    layout.SetCameras(DownPose(3000.0, 1000.0));
    EXPECT_DOUBLE_EQ(layout.Near(), 7.0);
    EXPECT_DOUBLE_EQ(layout.Far(), 700.0);
}

TEST_F(ViewLayoutGL, FrustumPlanesAndProjectionFollowThePose) {
    ViewLayout layout;
    layout.SetClientSize(800, 600);
    const CameraPose pose = DownPose(3000.0, 1000.0);
    layout.SetCameras(pose);
    RenderView &view = layout.GetView(0);
    const kmt::Vector3D below = pose.eye + pose.forward * 1000.0;
    const kmt::Vector3D behind = pose.eye - pose.forward * 1000.0;
    EXPECT_EQ(view.ClassifySphere(below, 1.0), 2);
    EXPECT_EQ(view.ClassifySphere(behind, 1.0), 0);
    // 5000 m aside at 1000 m depth is about 79 degrees off the axis, well outside the view.
    EXPECT_EQ(view.ClassifySphere(below + pose.right * 5000.0, 10.0), 0);

    int32_t x = 0, y = 0;
    ASSERT_TRUE(layout.ProjectToWindow(below, x, y, 0));
    EXPECT_NEAR(x, 400, 1);
    EXPECT_NEAR(y, 300, 1);
    // North (up) of the point appears above it, east (right) to the right.
    ASSERT_TRUE(layout.ProjectToWindow(below + pose.up * 100.0 + pose.right * 100.0, x, y, 0));
    EXPECT_GT(x, 400);
    EXPECT_LT(y, 300);

    kmt::Vector3D world;
    ASSERT_TRUE(layout.UnProjectAt(400, 300, world));
    // The depth of the unprojected point is left open; only its direction is compared, by the
    // cosine of its angle to the view axis.
    const kmt::Vector3D direction = world - pose.eye;
    EXPECT_NEAR(direction.Dot(pose.forward) / direction.Length(), 1.0, 1e-4);
}

TEST_F(ViewLayoutGL, DrawViewsCullsOnEvenFramesOrStillCamera) {
    test::OffscreenTarget target(64, 48);
    ASSERT_TRUE(target.IsValid());
    RecordingScene scene;
    ViewLayout layout;
    layout.Init(&scene, 0, 0, 0);
    layout.SetClientSize(64, 48);
    layout.SetLayoutMode(4);
    layout.SetCameras(DownPose(3000.0, 1000.0));
    // An odd frame with a moving camera reuses the previous queues; an even frame or a still
    // camera culls once for all four views. The views are drawn in either case.
    const struct {
        uint32_t frame;
        bool moving;
        int culls;
    } cases[] = {{1000, true, 1}, {1001, true, 0}, {1001, false, 1}, {1002, false, 1}};
    for (const auto &c : cases) {
        g_frameNumber() = c.frame;
        scene.requestFrames = 0;
        scene.drawnViewports.clear();
        bool changed = c.moving;
        layout.DrawViews(&changed);
        EXPECT_EQ(scene.requestFrames, c.culls) << c.frame << " moving " << c.moving;
        ASSERT_EQ(scene.drawnViewports.size(), 4u);
        EXPECT_EQ(scene.drawnViewports[3], (std::array<int32_t, 4>{32, 0, 32, 24}));
    }
    // The counter outlives this test, so it is left on an even frame, where a moving camera still
    // culls.
    g_frameNumber() = 1000;
}

TEST_F(ViewLayoutGL, OrthographicModeClearsToBlueAndInsetIsBlack) {
    test::OffscreenTarget target(64, 48);
    ASSERT_TRUE(target.IsValid());
    RecordingScene scene;
    ViewLayout layout;
    layout.Init(&scene, 0, 0, 0);
    layout.SetClientSize(64, 48);
    layout.SetLayoutMode(6);
    layout.SetCameras(DownPose(3000.0, 1000.0));
    bool changed = true;
    layout.DrawViews(&changed);
    // The pixel is packed with red in the highest byte and alpha in the lowest, hence the shifts.
    const uint32_t blue = target.PixelRGBA(10, 10);
    EXPECT_NEAR(int(blue >> 24), 89, 1);
    EXPECT_NEAR(int((blue >> 16) & 0xFF), 135, 1);
    EXPECT_NEAR(int((blue >> 8) & 0xFF), 204, 1);

    // Mode 5: black inset quad over the lower-left, scene's sub-view drawn.
    layout.SetLayoutMode(5);
    layout.SetCameras(DownPose(3000.0, 1000.0));
    // White differs from the inset's black. The inset takes two fifths of the width and half the
    // height, about 25 x 24 pixels here, so (10, 10) lies in it.
    glClearColor(1, 1, 1, 1);
    layout.DrawViews(&changed);
    EXPECT_EQ(scene.subViewDraws, 1);
    EXPECT_EQ(target.PixelRGBA(10, 10), 0x000000FFu);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

namespace {

class ViewLayoutCullTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        ASSERT_TRUE(context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
    }
    void TearDown() override {
        // The scene is torn down while the context is still current, so that GL objects freed
        // there still have one.
        SceneTest::TearDown();
        platform::gl::HeadlessGLContext::ReleaseCurrent();
    }
    platform::gl::HeadlessGLContext context;
};

} // namespace

// Each view culls the tree with its own bit: a box visible only to view 1
// (mask 2) lands in view 1's queue; in layout mode 5 the inset view culls
// with mask 255.
TEST_F(ViewLayoutCullTest, ViewsCullTheTreeWithTheirMasks) {
    // The box sits on the view axis 100 m above the ground, well in sight, so the masks decide the
    // outcome.
    const CameraPose pose = DownPose(3000.0, 3000.0);
    auto *box = new CBox(pose.eye + pose.forward * 2900.0, 10, 10, 10, 0, 0xFF0000ul, 0.0, 0xFF00ul,
                         HeightAbsolute, L"box");
    box->SetVisibleMask(2);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", box));

    ViewLayout layout;
    layout.SetSceneWindow(&window);
    layout.SetClientSize(800, 600);
    layout.SetLayoutMode(4);
    layout.SetCameras(pose);
    layout.CullAllViews();
    // The box's mask 2 shares a bit with view 1's mask 2 but none with 1, 4 or 8.
    const size_t expected[4] = {0, 1, 0, 0};
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(expected[i], layout.GetView(i).GetCullVisitor().GetOpaqueQueue().size()) << i;

    EXPECT_EQ(&layout.GetView(3), g_cullingView()); // the last view culled

    box->SetVisibleMask(255);
    layout.SetLayoutMode(5);
    layout.CullAllViews();
    EXPECT_EQ(1u, layout.GetView(0).GetCullVisitor().GetOpaqueQueue().size());
    // View 1 already held this box from the cull before; a count of 1 and not 2 shows that culling
    // refills the queue instead of adding to it.
    EXPECT_EQ(1u, layout.GetView(1).GetCullVisitor().GetOpaqueQueue().size());

    layout.ResetCullVisitors();
    EXPECT_TRUE(layout.GetView(1).GetCullVisitor().GetOpaqueQueue().empty());
}
