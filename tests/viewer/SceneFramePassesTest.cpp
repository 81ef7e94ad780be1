// The object and water passes of a scene frame, drawn on llvmpipe into an
// off-screen target and read back.
#include "viewer/CScene.h"

#include <GL/glew.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "ViewTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "core/FrameValues.h"
#include "platform/gl/HeadlessGLContext.h"
#include "primitives/CPolygonWater.h"
#include "render/DynamicWater.h"
#include "render/Effect.h"
#include "scene/CInformationTree.h"
#include "scene/CLocation.h"
#include "scene/CRenderable.h"
#include "scene/SceneTestWindow.h"
#include "support/OffscreenTarget.h"
#include "viewer/RenderSettings.h"
#include "viewer/RenderView.h"
#include "viewer/ViewLayout.h"

using kmt::Vector3D;
using viewtest::DownPose;

namespace {

constexpr double R = CCoordSystem::kEarthRadius;
constexpr int kSize = 300;

struct DrawRecord {
    int id;
    uint8_t pass;
    bool effectCurrent;
};

// Covers the whole viewport in its colour and records how it was drawn.
class PaintedQuad : public CRenderable {
public:
    PaintedQuad(int id, uint8_t effectIndex, bool transparent, float r, float g, float b,
                std::vector<DrawRecord> &log)
        : m_id(id), m_transparent(transparent), m_rgb{r, g, b}, m_log(log) {
        SetEffectIndex(effectIndex);
    }
    bool IsDelayDraw() const override { return m_transparent; }
    void Draw() override {
        m_log.push_back({m_id, GetPass(), Effect::Current() != nullptr});
        glPushAttrib(GL_ENABLE_BIT | GL_CURRENT_BIT);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_TEXTURE_2D);
        glDisable(GL_LIGHTING);
        glDisable(GL_BLEND);
        glMatrixMode(GL_PROJECTION);
        glPushMatrix();
        glLoadIdentity();
        glMatrixMode(GL_MODELVIEW);
        glPushMatrix();
        glLoadIdentity();
        glColor3f(m_rgb[0], m_rgb[1], m_rgb[2]);
        glRectf(-1.0f, -1.0f, 1.0f, 1.0f);
        glPopMatrix();
        glMatrixMode(GL_PROJECTION);
        glPopMatrix();
        glMatrixMode(GL_MODELVIEW);
        glPopAttrib();
    }

private:
    int m_id;
    bool m_transparent;
    float m_rgb[3];
    std::vector<DrawRecord> &m_log;
};

// A square water surface around the point under the start camera, at a
// level above the sphere; it draws itself relative to the render origin.
class SquareLake : public CPolygonWater {
public:
    SquareLake(double level, double half) : m_half(half) {
        const Vector3D centre(R + level, 0.0, 0.0);
        SetPosition(centre);
        ComputeRSMatrix();
        m_corners = {centre + Vector3D(0, -half, -half), centre + Vector3D(0, half, -half),
                     centre + Vector3D(0, half, half), centre + Vector3D(0, -half, half)};
        UpdateFastBS();
    }
    void UpdateFastBS() override {
        m_bsCenter = Vector3D(m_corners[0].x, 0.0, 0.0);
        m_bsRadius = float(m_half * 1.5);
    }
    void Draw() override {
        const Vector3D origin = CurrentRenderOrigin();
        glBegin(GL_QUADS);
        for (const Vector3D &corner : m_corners) {
            const Vector3D p = corner - origin;
            glVertex3d(p.x, p.y, p.z);
        }
        glEnd();
    }

private:
    double m_half;
    std::vector<Vector3D> m_corners;
};

uint8_t Red(uint32_t rgba) {
    return uint8_t(rgba >> 24);
}
uint8_t Green(uint32_t rgba) {
    return uint8_t(rgba >> 16);
}
uint8_t Blue(uint32_t rgba) {
    return uint8_t(rgba >> 8);
}

// A scene without a window on an off-screen target, with its GL set-up
// done, and a one-view layout whose view looks straight down.
class SceneFramePassesTest : public SceneTest {
protected:
    void SetUp() override {
        SceneTest::SetUp();
        // GLEW's entry points first: the target makes its frame buffer with them.
        ASSERT_TRUE(context.MakeCurrent());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        m_target = std::make_unique<test::OffscreenTarget>(kSize, kSize);
        ASSERT_TRUE(target().IsValid());
        ASSERT_TRUE(platform::gl::InitGlewForCurrentContext());
        g_renderSettings = RenderSettings{};
        ASSERT_TRUE(scene.InitGLCapabilities());
        layout.SetSceneWindow(&window);
        layout.SetClientSize(kSize, kSize);
        layout.SetCameras(pose);
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    }
    void TearDown() override {
        layout.ResetCullVisitors();
        SceneTest::TearDown();
        scene.ReleaseEnvironment();
        SetCurrentView(nullptr);
        g_renderSettings = RenderSettings{};
        m_target.reset();
        platform::gl::HeadlessGLContext::ReleaseCurrent();
    }
    RenderView &View() { return layout.GetView(0); }
    test::OffscreenTarget &target() { return *m_target; }

    platform::gl::HeadlessGLContext context;
    std::unique_ptr<test::OffscreenTarget> m_target;
    CScene scene{nullptr};
    ViewLayout layout;
    const CameraPose pose = DownPose(3000.0, 3000.0);
};

TEST_F(SceneFramePassesTest, RenderListsDrawInOrderWithTheirEffects) {
    std::vector<DrawRecord> log;
    // Opaque: a drawable of an effect index above the default effects is
    // left out of list 0. Transparent: the first drawable has an index
    // without an effect and no effect is current yet, so it is not drawn;
    // after a drawable of effect 0 the same index draws under that effect.
    PaintedQuad red(1, 0, false, 1, 0, 0, log), skipped(2, 4, false, 1, 1, 1, log);
    PaintedQuad unplaced(3, 4, true, 1, 1, 1, log), green(4, 0, true, 0, 1, 0, log),
        blue(5, 4, true, 0, 0, 1, log);
    CullVisitor &visitor = View().GetCullVisitor();
    for (CRenderable *r :
         std::initializer_list<CRenderable *>{&red, &skipped, &unplaced, &green, &blue})
        visitor.Add(*r);
    View().Apply();

    scene.DrawRenderLists(View(), 0, 0);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(1, log[0].id);
    EXPECT_TRUE(log[0].effectCurrent);
    EXPECT_EQ(255, Red(target().PixelRGBA(150, 150)));
    EXPECT_EQ(nullptr, Effect::Current()) << "the run ends its effect";

    log.clear();
    scene.DrawRenderLists(View(), 1, 1);
    ASSERT_EQ(2u, log.size());
    EXPECT_EQ(4, log[0].id);
    EXPECT_EQ(5, log[1].id);
    EXPECT_EQ(1, log[1].pass) << "the draw mode goes into the drawable";
    EXPECT_EQ(255, Blue(target().PixelRGBA(150, 150)));

    // The model render style replaces the draw mode.
    g_renderSettings.modelRenderStyle = 2;
    log.clear();
    scene.DrawRenderLists(View(), 0, 0);
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(3, log[0].pass);
}

// The scene's pass publishes the flag it is given into the window's frame,
// where the feature blocks and the loaders read whether the view changes.
TEST_F(SceneFramePassesTest, TheViewPassPublishesWhetherTheViewChanges) {
    View().Apply();
    bool changed = true;
    scene.RenderViewFrame(&changed);
    EXPECT_TRUE(CurrentFrame().viewChanging.load());
    changed = false;
    scene.RenderViewFrame(&changed);
    EXPECT_FALSE(CurrentFrame().viewChanging.load());
    CurrentFrame().viewChanging = true;
    scene.RenderViewFrame(nullptr);
    EXPECT_FALSE(CurrentFrame().viewChanging.load());
}

TEST_F(SceneFramePassesTest, FocusedObjectsDrawTheirFramesUnderAnEffect) {
    std::vector<DrawRecord> log;
    PaintedQuad shown(1, 0, false, 1, 0, 0, log), otherView(2, 0, false, 0, 1, 0, log);
    otherView.SetVisibleMask(2); // view 0 culls with mask 1
    scene.m_registry.AddFocus(&shown);
    scene.m_registry.AddFocus(&otherView);
    View().Apply();
    scene.DrawFocusedObjects(View());
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(1, log[0].id);
    EXPECT_EQ(5, log[0].pass);
    EXPECT_TRUE(log[0].effectCurrent);
    EXPECT_EQ(255, Red(target().PixelRGBA(10, 10)));
    scene.m_registry.ClearFocus();
}

TEST_F(SceneFramePassesTest, SubViewDrawsItsObjectsForTheInsetMask) {
    std::vector<DrawRecord> log;
    PaintedQuad inset(1, 0, false, 0, 1, 0, log), hidden(2, 0, false, 1, 0, 0, log);
    hidden.SetVisibleMask(0);
    ASSERT_TRUE(scene.AddToSubView(&inset));
    ASSERT_TRUE(scene.AddToSubView(&hidden));
    View().SetViewMask(255);
    View().Apply();
    scene.DrawSubView();
    ASSERT_EQ(1u, log.size());
    EXPECT_EQ(1, log[0].id);
    EXPECT_TRUE(log[0].effectCurrent);
    EXPECT_EQ(255, Green(target().PixelRGBA(10, 10)));
    EXPECT_EQ(nullptr, Effect::Current());
    scene.ClearSubView();
}

// The grid an eye under the ground sees 1000 m under the sphere: white
// lines along the texture's first two rows and columns over the ground
// colour, the lines of the cell under the eye's longitude and latitude.
TEST_F(SceneFramePassesTest, UndergroundGridLiesUnderTheEye) {
    const uint32_t ground = 0x505A64FFu; // (80, 90, 100)
    const auto isGround = [&](uint32_t rgba) {
        return std::abs(Red(rgba) - 80) <= 2 && std::abs(Green(rgba) - 90) <= 2 &&
               std::abs(Blue(rgba) - 100) <= 2;
    };
    const auto isLine = [](uint32_t rgba) {
        return Red(rgba) > 200 && Green(rgba) > 200 && Blue(rgba) > 200;
    };
    // 10 m under (lat 0, lon 0), looking down with north up and east to
    // the right: the grid is 990 m away, 300 pixels show 820 m of it and
    // its lines (37.5 m wide) start at the point under the eye, towards the
    // east and the north.
    const auto underground = [](const Vector3D &forward, const Vector3D &up) {
        CameraPose p = DownPose(-10.0, -10.0);
        p.forward = forward;
        p.up = up;
        p.right = forward ^ up;
        return p;
    };
    View().pose = underground({-1.0, 0.0, 0.0}, {0.0, 0.0, 1.0});
    View().SetupModelview();
    View().Apply();
    // Face culling left on by an earlier pass must not take the ground
    // colour's screen quad.
    glEnable(GL_CULL_FACE);
    scene.DrawUnderground(View());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    const uint32_t texture = scene.m_undergroundTexture;
    ASSERT_NE(0u, texture);
    struct Sample {
        const char *name;
        int x, y;
        bool line;
    } samples[] = {
        {"north-south line south of the eye", 157, 60, true},
        {"east-west line east of the eye", 240, 157, true},
        {"the lines' crossing", 157, 157, true},
        {"cell south-west of the eye", 60, 60, false},
        {"cell north-east of the eye", 240, 240, false},
    };
    for (const Sample &c : samples) {
        const uint32_t pixel = target().PixelRGBA(c.x, c.y);
        EXPECT_TRUE(c.line ? isLine(pixel) : isGround(pixel)) << c.name << ": " << std::hex << pixel;
    }

    // Looking north along the ground: the grid fills the lower half up to
    // its horizon and the ground colour the rest of the screen.
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    View().pose = underground({0.0, 0.0, 1.0}, {1.0, 0.0, 0.0});
    View().SetupModelview();
    View().Apply();
    scene.DrawUnderground(View());
    EXPECT_EQ(texture, scene.m_undergroundTexture) << "the texture is made once and kept";
    EXPECT_EQ(ground, target().PixelRGBA(150, 280)) << "above the grid's horizon";
    bool lineBelow = false;
    for (int y = 0; y < 140; ++y)
        lineBelow = lineBelow || isLine(target().PixelRGBA(150, y));
    EXPECT_TRUE(lineBelow) << "the grid's lines run towards the horizon";
    glDisable(GL_CULL_FACE);
}

// Precipitation falls between the eye and everything the frame drew: it
// adds the type's texture over the picture whatever the depth buffer holds.
TEST_F(SceneFramePassesTest, WeatherDrawsOverTheSceneWithoutDepthTest) {
    // A texture for each "ui" weather entry: the first weather type takes
    // entry 15 (the weather's sixth slot), the darker one.
    std::vector<GLuint> textures(CScene::kWeatherTextureCount);
    glGenTextures(GLsizei(textures.size()), textures.data());
    for (size_t i = 0; i < textures.size(); ++i) {
        const uint8_t grey = i == 2 ? 20 : 60;
        const uint8_t pixels[4 * 4] = {grey, grey, grey, 255, grey, grey, grey, 255,
                                       grey, grey, grey, 255, grey, grey, grey, 255};
        glBindTexture(GL_TEXTURE_2D, textures[i]);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 2, 2, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels);
        scene.weatherTextures[i] = textures[i];
    }
    glBindTexture(GL_TEXTURE_2D, 0);

    // The scene drew red everywhere, with the nearest depth there is.
    View().Apply();
    glClearColor(1.0f, 0.0f, 0.0f, 1.0f);
    glClearDepth(0.0);
    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    glClearDepth(1.0);
    glEnable(GL_DEPTH_TEST);
    glDepthFunc(GL_LESS);
    const uint32_t before = target().PixelRGBA(150, 150);

    // Looking along the ground: the pass orients by the view's pose, which
    // each frame copies from the camera.
    scene.tilt = kmt::math::kHalfPi;
    View().pose.tilt = kmt::math::kHalfPi;
    SceneFrameConditions conditions = scene.FrameConditions(View());
    conditions.weatherType = 1;
    scene.DrawWeather(View(), conditions);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    const uint32_t after = target().PixelRGBA(150, 150);
    EXPECT_EQ(0xFF0000FFu, before);
    EXPECT_EQ(255, Red(after));
    // Eight layers around the eye, each adds 20 of entry 15.
    EXPECT_NEAR(160, Green(after), 4);
    EXPECT_NEAR(160, Blue(after), 4);
    EXPECT_TRUE(glIsEnabled(GL_DEPTH_TEST)) << "the pass restores the depth test";

    glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
    for (uint32_t &name : scene.weatherTextures)
        name = 0;
    glDeleteTextures(GLsizei(textures.size()), textures.data());
}

// A square of water 10 m above the sphere straight under the eye fills the
// view: its occlusion query counts its samples and its level, the water
// state turns on water and the reflection, and the water pass paints it.
TEST_F(SceneFramePassesTest, VisibleWaterTurnsOnTheWaterPassAndTheReflection) {
    ASSERT_TRUE(scene.waterSupported) << "llvmpipe runs GLSL";
    ASSERT_TRUE(scene.m_occlusionQueries);
    const double level = 10.0;
    auto *water = new SquareLake(level, 2000.0);
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", water));
    layout.CullAllViews();
    ASSERT_EQ(1u, View().GetCullVisitor().GetWaterQueue().size());
    ASSERT_EQ(1u, View().GetCullVisitor().GetOccluders().size());
    View().Apply();

    scene.IssueOcclusionQueries(View().GetCullVisitor().GetOccluders(), 5.0, 0.001);
    const FrameContext &frame = CurrentFrame();
    EXPECT_GT(frame.waterSamples, 1000u);
    EXPECT_NEAR(level, frame.waterLevel, 1.0);
    EXPECT_EQ(0x000000FFu, target().PixelRGBA(150, 150)) << "queries write no colour";

    // Dynamic water off: nothing turns on. It is on by default.
    g_renderSettings.dynamicWater = false;
    scene.UpdateWaterState();
    EXPECT_FALSE(scene.WaterVisible());
    g_renderSettings.dynamicWater = true;
    scene.UpdateWaterState();
    EXPECT_TRUE(scene.WaterVisible());
    EXPECT_TRUE(scene.ReflectionNeeded());
    EXPECT_TRUE(scene.FrameConditions(View()).waterVisible);

    // The reflection pass draws the sky band of the mirrored camera into
    // the reflection texture: looking straight down, the mirrored camera
    // looks straight up, past the band; looking at the horizon, it sees the
    // band's lower part. The target's own pixels stay as they were.
    const DynamicWater *reflecting = scene.ViewWater(View());
    ASSERT_NE(nullptr, reflecting);
    const uint32_t reflection = reflecting->GetReflectionTexture();
    scene.DrawReflection(View());
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
    EXPECT_EQ(pose.eye.x, View().pose.eye.x) << "the camera is restored";
    EXPECT_EQ(0x000000FFu, test::TexturePixelRGBA(reflection, 96, 46));
    View().pose.forward = {0.0, 0.0, 1.0};
    View().pose.up = {1.0, 0.0, 0.0};
    View().pose.right = {0.0, 1.0, 0.0};
    scene.DrawReflection(View());
    const uint32_t band = test::TexturePixelRGBA(reflection, 96, 46);
    EXPECT_NE(0x000000FFu, band) << "the mirrored sky in the reflection";
    EXPECT_GT(Blue(band), Red(band));
    EXPECT_EQ(0x000000FFu, test::TexturePixelRGBA(reflection, 96, 196)) << "above the band's edge";
    EXPECT_EQ(0x000000FFu, target().PixelRGBA(100, 50)) << "the target is not drawn into";
    EXPECT_EQ(0, target().CountPixelsOtherThan(0x000000FFu));
    View().pose = pose;

    glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
    View().Apply();
    scene.DrawWaterSurfaces(View());
    const uint32_t surface = target().PixelRGBA(150, 150);
    EXPECT_NE(0x000000FFu, surface) << "the surface is painted";
    EXPECT_GE(Blue(surface), Red(surface)) << "water is bluish";
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());

    // Below the visible count the water is off again.
    CurrentFrame().waterSamples = 100;
    scene.UpdateWaterState();
    EXPECT_FALSE(scene.WaterVisible());
    EXPECT_FALSE(scene.ReflectionNeeded());
    CurrentFrame().waterSamples = 101;
    scene.UpdateWaterState();
    EXPECT_TRUE(scene.WaterVisible());
    EXPECT_FALSE(scene.ReflectionNeeded());
}

// A water polygon as the host makes it, drawn by the water pass with its own
// drawing: a surface above the ground paints the view, one clamped to the
// ground paints nothing.
TEST_F(SceneFramePassesTest, TheWaterPassDrawsARealWaterPolygonUnlessItIsClamped) {
    ASSERT_TRUE(scene.waterSupported) << "llvmpipe runs GLSL";
    struct Case {
        HeightStyleCode style;
        bool painted;
    } cases[] = {{HeightAbsolute, true}, {HeightClampToGround, false}};
    for (const Case &c : cases) {
        const double half = 2000.0;
        const Vector3D centre(R + 10.0, 0.0, 0.0);
        auto *water = new CPolygonWater({centre + Vector3D(0, -half, -half),
                                         centre + Vector3D(0, half, -half),
                                         centre + Vector3D(0, half, half),
                                         centre + Vector3D(0, -half, half)},
                                        c.style, L"lake");
        ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", water));
        layout.CullAllViews();
        glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
        View().Apply();
        scene.UpdateWaterState();
        scene.DrawWaterSurfaces(View());
        const uint32_t surface = target().PixelRGBA(150, 150);
        if (c.painted) {
            EXPECT_NE(0x000000FFu, surface) << "the surface is painted";
            EXPECT_GE(Blue(surface), Red(surface)) << "water is bluish";
        } else {
            EXPECT_EQ(0, target().CountPixelsOtherThan(0x000000FFu)) << "clamped water draws nothing";
        }
        EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
        ASSERT_TRUE(CInformationTree::DeleteItem(Window(), water->GetID()));
        window.registry.ProcessDeferred();
        layout.CullAllViews();
    }
}

} // namespace

namespace {

// An occluder that records its query in a shared log.
class LoggedOccluder : public IDrawable {
public:
    LoggedOccluder(int32_t occlusionTime, int id, std::vector<int> &log) : m_id(id), m_log(log) {
        m_occlusionTime = occlusionTime;
    }
    void Draw() override {}
    uint32_t OcclusionQuery() override {
        m_log.push_back(m_id);
        return 0;
    }

private:
    int m_id;
    std::vector<int> &m_log;
};

} // namespace

// With the time budget used up at once, the pass still queries every water
// surface (they come first and never end the pass), then one building,
// then stops.
TEST_F(SceneFramePassesTest, TheOcclusionPassQueriesAllWaterThenOneBuildingOverBudget) {
    ASSERT_TRUE(scene.m_occlusionQueries);
    std::vector<int> log;
    std::vector<std::unique_ptr<LoggedOccluder>> occluders;
    // Buildings listed first, queried 3 s and 4 s ago; water's time stays 0.
    occluders.push_back(std::make_unique<LoggedOccluder>(97000, 100, log));
    occluders.push_back(std::make_unique<LoggedOccluder>(96000, 101, log));
    for (int i = 0; i < 10; ++i)
        occluders.push_back(std::make_unique<LoggedOccluder>(0, i, log));
    std::vector<IDrawable *> queue;
    for (auto &occluder : occluders)
        queue.push_back(occluder.get());
    View().Apply();
    // Every tick counts as a second: the 5 ms budget is gone at the first
    // look at the clock.
    scene.IssueOcclusionQueries(queue, 0.0, 1000.0);
    const std::vector<int> expected{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 101};
    EXPECT_EQ(expected, log);
    EXPECT_EQ(GLenum(GL_NO_ERROR), glGetError());
}
