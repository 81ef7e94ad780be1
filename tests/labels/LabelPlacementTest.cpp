/*
 * Checks the arithmetic that places, sizes, fades and turns a distance scaled label, by passing
 * hand-filled view and info records to static functions and comparing numbers. ComputeFadeRange
 * gives a near and a far distance, which ComputeFade takes with a position to answer a scale and a
 * fade. ComputeFrame gives the anchor, the foot and the east, north and up axes that
 * BuildLabelMatrices needs along with the view.
 */
#include <gtest/gtest.h>

#include "LabelViewFixture.h"

#include <cfloat>
#include <cmath>

#include "core/CCoordSystem.h"
#include "core/MathConstants.h"
#include "labels/DistanceScaledText.h"

using kmt::Vector3D;
using kmt::math::kDegToRad;

namespace {

using test::WorldAt;

// WorldToGeodetic overwrites its argument, so the point is taken by value. The result holds
// altitude in x, then latitude and longitude in radians.
Vector3D Geodetic(Vector3D p) {
    WorldToGeodetic(p);
    return p;
}

// A view 1000 px high whose frustum height equals its near distance.
DistanceScaledText::ViewCache ViewAlong(const Vector3D &forward) {
    DistanceScaledText::ViewCache view;
    view.valid = true;
    view.viewportHeight = 1000;
    view.pixelRatio = 1.0f;
    view.forward = forward;
    return view;
}

DistanceScaledTextInfo PlacementInfo() {
    DistanceScaledTextInfo info;
    info.scaleFactor = 2.0;
    info.fadePixelHeight = 10;
    info.keepScreenSize = 1;
    return info;
}

} // namespace

TEST(LabelPlacement, FadeRangeAndFadeAtDepths) {
    const DistanceScaledText::ViewCache view = ViewAlong({0, 0, -1});
    DistanceScaledTextInfo info = PlacementInfo();
    double nearDistance = 0, farDistance = 0;
    // At depth d a pixel covers d / 1000 units. The 20 px text at scale 2 is 40 units high, so it
    // covers 20 px at 2000 and shrinks to the 10 px fade height at 4000.
    DistanceScaledText::ComputeFadeRange(view, info, 20.0f, nearDistance, farDistance);
    EXPECT_DOUBLE_EQ(nearDistance, 2000.0);
    EXPECT_DOUBLE_EQ(farDistance, 4000.0);
    // Between the distances the fade is (4000 - 3000) / 2000 = 0.5. Nearer than 2000, keep shrinks
    // the text to hold its screen size: 1000 / 2000 = 0.5.
    struct Case {
        double depth;
        uint8_t keep;
        float scale, fade;
    } cases[] = {
        {3000, 1, 1.0f, 0.5f}, {1000, 1, 0.5f, 1.0f}, {1000, 0, 1.0f, 1.0f},
        {2000, 1, 1.0f, 1.0f}, {4000, 1, 1.0f, 0.0f}, {9000, 1, 1.0f, 0.0f},
    };
    for (const Case &c : cases) {
        info.keepScreenSize = c.keep;
        float scale = -1, fade = -1;
        ASSERT_TRUE(DistanceScaledText::ComputeFade(view, {0, 0, -c.depth}, nearDistance,
                                                    farDistance, info, scale, fade));
        EXPECT_FLOAT_EQ(scale, c.scale) << c.depth;
        EXPECT_FLOAT_EQ(fade, c.fade) << c.depth;
    }
}

TEST(LabelPlacement, NoFadeHeightNeverFadesAndBehindTheCameraIsNotBuilt) {
    const DistanceScaledText::ViewCache view = ViewAlong({0, 0, -1});
    DistanceScaledTextInfo info = PlacementInfo();
    info.fadePixelHeight = 0;
    double nearDistance = 0, farDistance = 0;
    DistanceScaledText::ComputeFadeRange(view, info, 20.0f, nearDistance, farDistance);
    // No distance makes the text 0 px high, so the far end is the largest float and the fade at
    // depth 1e9 is still practically 1.
    EXPECT_EQ(farDistance, double(FLT_MAX));
    float scale = 0, fade = 0;
    ASSERT_TRUE(DistanceScaledText::ComputeFade(view, {0, 0, -1e9}, nearDistance, farDistance,
                                                info, scale, fade));
    EXPECT_GT(fade, 0.99f);
    EXPECT_FALSE(DistanceScaledText::ComputeFade(view, {0, 0, 5}, nearDistance, farDistance,
                                                 info, scale, fade));
}

TEST(LabelPlacement, LeaderFootByMode) {
    DistanceScaledTextInfo info;
    info.placementPosition = WorldAt(500.0, 30.0, 110.0);
    // Mode 2 hangs the foot below the label by the length: 500 - 100 = 400. Mode 7 gives the same
    // sum, and the foot may end below the ground: 500 - 1000 = -500.
    struct Case {
        uint32_t mode;
        double length;
        double footAltitude;
    } cases[] = {{0, 0, 500.0}, {1, 0, 0.0}, {2, 100, 400.0}, {7, 1000, -500.0}};
    for (const Case &c : cases) {
        info.leaderMode = c.mode;
        info.leaderLength = c.length;
        // Elevation off: the ground of mode 1 lies at altitude 0.
        const DistanceScaledText::LocalFrame frame = DistanceScaledText::ComputeFrame(info, false);
        const Vector3D foot = Geodetic(frame.foot);
        EXPECT_NEAR(foot.x, c.footAltitude, 1e-6) << c.mode;
        EXPECT_NEAR(foot.y, 30.0 * kDegToRad, 1e-12);
        EXPECT_NEAR(foot.z, 110.0 * kDegToRad, 1e-12);
    }
}

TEST(LabelPlacement, HeadingOfDirections) {
    const Vector3D q = WorldAt(0.0, 20.0, 50.0);
    DistanceScaledTextInfo info;
    info.placementPosition = q;
    const DistanceScaledText::LocalFrame f = DistanceScaledText::ComputeFrame(info, false);
    // Degrees run clockwise seen from above, starting at east. West must come out as +180, not
    // -180, and straight up, which has no horizontal part, as 90.
    struct Case {
        Vector3D direction;
        float degrees;
    } cases[] = {{f.east, 0.0f}, {f.north, -90.0f}, {-f.north, 90.0f},
                 {-f.east, 180.0f}, {f.up, 90.0f}};
    for (const Case &c : cases)
        EXPECT_NEAR(ComputeHeadingDegrees(q, c.direction * 10.0), c.degrees, 1e-3);
}

TEST(LabelPlacement, WorldSizePerPixelAtDepth) {
    // gluPerspective(90, 1, 1, 100) in GL column order.
    const double f = 1.0 / std::tan(45.0 * kDegToRad);
    const double projection[16] = {f, 0, 0, 0, 0, f, 0, 0, 0, 0, -101.0 / 99.0, -1,
                                   0, 0, -200.0 / 99.0, 0};
    const int32_t viewport[4] = {0, 0, 1000, 1000};
    // f is 1, so at depth 1000 the view is 2 * 1000 units high over 1000 pixels: 2 units each.
    EXPECT_NEAR(WorldSizePerPixel({0, 0, 0}, {0, 0, -1000}, {0, 0, -1}, viewport, projection), 2.0,
                1e-9);
}

// Label space to world by the label matrix, without its anchor.
Vector3D Direction(const kmt::Matrix4D &m, const Vector3D &v) {
    // Subtracting the mapped origin cancels the translation, leaving rotation and scale.
    return m.TransformPoint(v) - m.TransformPoint({0, 0, 0});
}

TEST(LabelPlacement, OrientationModes) {
    DistanceScaledTextInfo info;
    info.placementPosition = WorldAt(0.0, 10.0, 20.0);
    info.scaleFactor = 1.0;
    const DistanceScaledText::LocalFrame f = DistanceScaledText::ComputeFrame(info, false);
    DistanceScaledText::Box box;
    box.width = 100;
    box.height = 20;
    kmt::Matrix4D label, unscaled;

    // Mode 0: reads left to right on screen, whatever the view's roll.
    DistanceScaledText::ViewCache view = ViewAlong(-f.up);
    // Looking straight down with east at the top of the screen puts south on the right.
    view.right = -f.north;
    view.up = f.east;
    info.orientationMode = 0;
    DistanceScaledText::BuildLabelMatrices(1.0f, f.anchor, box, view, info, f, label, unscaled);
    EXPECT_NEAR(Direction(label, {1, 0, 0}).Dot(view.right), 1.0, 1e-9);
    EXPECT_NEAR(Direction(label, {0, 1, 0}).Dot(view.up), 1.0, 1e-9);

    // Mode 1, yaw 90: flat on the ground, text running south.
    info.orientationMode = 1;
    info.placementYaw = 90.0;
    DistanceScaledText::BuildLabelMatrices(1.0f, f.anchor, box, view, info, f, label, unscaled);
    EXPECT_NEAR(Direction(label, {1, 0, 0}).Dot(-f.north), 1.0, 1e-9);
    EXPECT_NEAR(Direction(label, {0, 0, 1}).Dot(f.up), 1.0, 1e-9);

    // Mode 2 lying flat reads upright with the view's up north and south.
    info.orientationMode = 2;
    info.placementYaw = 0.0;
    for (const Vector3D &screenUp : {f.north, -f.north}) {
        view.up = screenUp;
        // Right swaps between east and west with the screen's up, so at the same yaw the label has
        // to turn by half a circle to stay readable.
        view.right = screenUp ^ f.up;
        DistanceScaledText::BuildLabelMatrices(1.0f, f.anchor, box, view, info, f, label,
                                               unscaled);
        EXPECT_GT(Direction(label, {0, 1, 0}).Dot(view.up), 0.99);
        EXPECT_GT(Direction(label, {1, 0, 0}).Dot(view.right), 0.99);
    }
}
