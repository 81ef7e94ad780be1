// Two windows show different terrains: one flat at 500 m, one sloping
// eastwards through 0 m under the shapes' anchor. A flat shape of height
// style 0 is one object for both, yet each window's cull pass lays its ring
// on that window's ground, with every point as high above that ground as the
// anchor is: the height the host reads while that window is current. The
// other window is current during each cull pass, as when two viewers draw
// at once.

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <optional>

#include "ClampedCircle.h"
#include "SlopeWindow.h"
#include "primitives/AnchorGroundByWindow.h"
#include "primitives/CArc.h"
#include "primitives/CEllipse.h"
#include "primitives/CRectangle.h"
#include "primitives/CRegularPolygon.h"
#include "scene/CullVisitor.h"
#include "scene/SceneTestWindow.h"
#include "scene/WideView.h"

namespace {

using kmt::Vector3D;
using test::OnGround;

void CullIn(ISceneWindow &window, CRenderablePrimitive &shape) {
    WideView view(shape.GetPosition());
    CullingViewScope scope(&view);
    CullVisitor cull(&window);
    shape.accept(cull);
}

double Altitude(Vector3D world) {
    CRenderablePrimitive::WorldToGeodetic(world);
    return world.x;
}

TEST(ShapeGround, EachWindowsCullPassLaysTheRingOnItsOwnGround) {
    struct Case {
        const char *shape;
        std::function<std::unique_ptr<CRenderablePrimitive>()> make;
    } cases[] = {
        {"rectangle",
         [] {
             return std::make_unique<CRectangle>(OnGround(10.0, 20.0), 4000.0, 2000.0, 0x0000FF,
                                                 1.0, 0x00FF00, HeightRelativeToGround, L"r");
         }},
        {"polygon",
         [] {
             return std::make_unique<CRegularPolygon>(OnGround(10.0, 20.0), 2000.0, 8, 0x0000FF,
                                                      1.0, 0x00FF00, HeightRelativeToGround, L"p");
         }},
        {"ellipse",
         [] {
             return std::make_unique<CEllipse>(OnGround(10.0, 20.0), 2000.0, 1000.0, 12, 0x0000FF,
                                               1.0, 0x00FF00, HeightRelativeToGround, L"e");
         }},
        {"arc",
         [] {
             return std::make_unique<CArc>(OnGround(10.0, 20.0), 2000.0, 1000.0, 0.0, 180.0, 6,
                                           0x0000FF, 1.0, 0x00FF00, HeightRelativeToGround, L"a");
         }},
    };
    ICurrentWindowRule *previous = SceneWindows::GetRule();
    SceneTestWindow flat;
    flat.groundHeight = 500.0;
    test::SlopeWindow slope;
    struct Pass {
        SceneTestWindow *culling, *current;
        double heightAboveGround;
    } passes[] = {{&slope, &flat, 530.0}, {&flat, &slope, 30.0}, {&slope, &flat, 530.0}};
    for (const Case &c : cases) {
        SceneWindows::SetRule(&flat);
        std::unique_ptr<CRenderablePrimitive> shape = c.make();
        // 30 m above the flat window's ground: 530 m above the sphere, which
        // is 530 m above the slope under the anchor.
        ASSERT_TRUE(shape->SetPosition(10.0, 20.0, 30.0, 0.0, 0.0, 0.0, 0));
        const double anchorAltitude = Altitude(shape->GetPosition());
        EXPECT_NEAR(anchorAltitude, 530.0, 1e-6) << c.shape;
        for (const Pass &pass : passes) {
            SceneWindows::SetRule(pass.current);
            shape->Update(); // a style-0 flat shape fits the ground every frame
            CullIn(*pass.culling, *shape);
            EXPECT_FALSE(shape->GetRenderDataDirty()) << c.shape;
            const std::vector<Vector3D> &geographic = shape->GetGeographicRing();
            const std::vector<Vector3D> &local = shape->GetLocalRing();
            ASSERT_GE(geographic.size(), 4u) << c.shape;
            ASSERT_GE(local.size(), geographic.size()) << c.shape;
            for (size_t i = 0; i < geographic.size(); ++i) {
                // The frame puts the point at the anchor's altitude plus its z.
                const double absolute = anchorAltitude + local[i].z;
                const double ground =
                    pass.culling->GetGroundHeight(geographic[i].z, geographic[i].y,
                                                  GroundHeightFinest);
                EXPECT_NEAR(absolute - ground, pass.heightAboveGround, 1e-6)
                    << c.shape << " point " << i;
            }
            // The host in the window that culled reads that height.
            SceneWindows::SetRule(pass.culling);
            double x, y, z, yaw, pitch, roll;
            ASSERT_TRUE(shape->GetPosition(x, y, z, yaw, pitch, roll));
            EXPECT_NEAR(z, pass.heightAboveGround, 1e-6) << c.shape;
        }
        // The slope rises 1 m per 6.4 m eastwards: the last ring follows it.
        double lowest = 1e9, highest = -1e9;
        for (const Vector3D &p : shape->GetLocalRing()) {
            lowest = std::min(lowest, p.z);
            highest = std::max(highest, p.z);
        }
        EXPECT_GT(highest - lowest, 300.0) << c.shape;
    }
    SceneWindows::SetRule(previous);
}

// A window opened where a closed one lay (same address, its frame context
// at the same place) never sampled the ground: it must not read the height
// the closed window left, neither on the host nor in its frames.
TEST(ShapeGround, AWindowMadeAtAClosedWindowsAddressFindsNoHeight) {
    const Vector3D anchor = OnGround(10.0, 20.0);
    AnchorGroundByWindow ground;
    std::optional<SceneTestWindow> window;
    window.emplace();
    const SceneTestWindow *first = &*window;
    const FrameContext *firstFrame = &window->GetFrameContext();
    ground.Record(&*window, anchor, 500.0);
    ASSERT_NE(nullptr, ground.Find(&*window, anchor));
    EXPECT_EQ(500.0, *ground.Find(&*window, anchor));

    window.reset();
    window.emplace();
    ASSERT_EQ(first, &*window) << "the new window lies where the closed one lay";
    ASSERT_EQ(firstFrame, &window->GetFrameContext());
    EXPECT_EQ(nullptr, ground.Find(&*window, anchor));
    EXPECT_EQ(nullptr, ground.FindForFrame(window->GetFrameContext(), anchor));

    ground.Record(&*window, anchor, 30.0);
    ASSERT_NE(nullptr, ground.Find(&*window, anchor));
    EXPECT_EQ(30.0, *ground.Find(&*window, anchor));
    ASSERT_NE(nullptr, ground.FindForFrame(window->GetFrameContext(), anchor));
    EXPECT_EQ(30.0, *ground.FindForFrame(window->GetFrameContext(), anchor));
}

} // namespace
