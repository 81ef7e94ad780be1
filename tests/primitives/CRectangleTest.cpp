/*
 * Checks the geometry that a rectangle and a pyramid build around an anchor on the globe: corners,
 * triangle and border indices, bounding spheres, edges in degrees, ribbon borders and texture
 * range. Probe types open internals such as the flat vertex array to the tests. Checks on rings,
 * vertices and indices come after Rebuild, which fills them. The last test also installs a window
 * through SceneWindows, state that outlives a single test, and takes it out again at the end.
 */
#include "primitives/CRectangle.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "SlopeWindow.h"
#include "core/CCoordSystem.h"
#include "primitives/CPyramid.h"
#include "primitives/WideLineStrip.h"
#include "scene/SceneTestWindow.h"

namespace {

using kmt::Vector3D;
using test::OnGround;
using Rectangle = test::Probe<CRectangle>;
using Pyramid = test::Probe<CPyramid>;

// The default latitude of 20 enters expected numbers through its cosine, such as the 667 m height
// difference in the last test, so the defaults cannot change alone.
Rectangle MakeRectangle(double width, double depth, HeightStyleCode style = HeightAbsolute,
                        double longitude = 10.0, double latitude = 20.0) {
    return Rectangle(OnGround(longitude, latitude), width, depth, 0x0000FF, 1.0, 0x00FF00, style,
                     L"rectangle");
}

TEST(CRectangle, CornersTrianglesAndBorderOfFourByTwo) {
    Rectangle rectangle = MakeRectangle(4.0, 2.0);
    // Read before Rebuild, the radius is already half the diagonal: sqrt(2 * 2 + 1 * 1) =
    // 2.236068.
    EXPECT_NEAR(rectangle.GetBSRadius(), 2.236068, 1e-6);
    rectangle.Rebuild();
    const Vector3D corners[] = {{2, 1, 0}, {-2, 1, 0}, {-2, -1, 0}, {2, -1, 0}};
    ASSERT_EQ(rectangle.GetLocalRing().size(), 4u);
    for (size_t i = 0; i < 4; ++i)
        EXPECT_NEAR((rectangle.GetLocalRing()[i] - corners[i]).Length(), 0.0, 1e-12) << i;
    // Triangles 0 1 3 | 3 1 2 as the flat array holds them.
    const std::vector<Vector3D> vertices = rectangle.Vertices();
    const int triangles[] = {0, 1, 3, 3, 1, 2};
    ASSERT_EQ(vertices.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_NEAR((vertices[i] - corners[triangles[i]]).Length(), 0.0, 1e-6) << i;
    // These index the flat array, whose entries 0, 1, 5 and 2 hold corners 0, 1, 2 and 3. The
    // pairs therefore walk the outline and leave out the diagonal 1-3 that the two triangles
    // share.
    EXPECT_EQ(rectangle.LineIndices(), (std::vector<uint32_t>{0, 1, 1, 5, 5, 2, 2, 0}));
    // Rebuilt, the sphere grown over the world corners encloses them.
    EXPECT_GE(rectangle.GetBSRadius(), 2.236f);
    EXPECT_FALSE(rectangle.GetRenderDataDirty());
}

TEST(CRectangle, EdgesLieWhereTheFrameSays) {
    // Yaw 0 at (0, 0): left west of right, top north of bottom.
    Rectangle rectangle = MakeRectangle(2000.0, 1000.0, HeightAbsolute, 0.0, 0.0);
    EXPECT_LT(rectangle.GetLeft(), rectangle.GetRight());
    EXPECT_GT(rectangle.GetTop(), rectangle.GetBottom());
    // At the equator a degree of longitude spans as many metres as a degree of latitude, so one
    // factor without a cosine serves both directions.
    const double metresPerDegree = test::R * test::kDegree;
    EXPECT_NEAR((rectangle.GetRight() - rectangle.GetLeft()) * metresPerDegree, 2000.0, 1e-3);
    EXPECT_NEAR((rectangle.GetTop() - rectangle.GetBottom()) * metresPerDegree, 1000.0, 1e-3);
}

TEST(CRectangle, MovingAnEdgeKeepsTheOppositeOne) {
    struct Case {
        const char *edge;
        // Positive goes north or east, so the bottom and left edges need negative values to grow
        // the rectangle.
        double shift; // degrees
    } cases[] = {{"top", 0.01}, {"bottom", -0.02}, {"left", -0.01}, {"right", 0.03}};
    for (const Case &c : cases) {
        Rectangle rectangle = MakeRectangle(2000.0, 1000.0, HeightAbsolute, 5.0, 10.0);
        const std::string edge = c.edge;
        SCOPED_TRACE(edge);
        const bool vertical = edge == "top" || edge == "bottom";
        double (CRectangle::*get)() = edge == "top"      ? &CRectangle::GetTop
                                      : edge == "bottom" ? &CRectangle::GetBottom
                                      : edge == "left"   ? &CRectangle::GetLeft
                                                         : &CRectangle::GetRight;
        void (CRectangle::*set)(double) = edge == "top"      ? &CRectangle::SetTop
                                          : edge == "bottom" ? &CRectangle::SetBottom
                                          : edge == "left"   ? &CRectangle::SetLeft
                                                             : &CRectangle::SetRight;
        double (CRectangle::*opposite)() = edge == "top"      ? &CRectangle::GetBottom
                                           : edge == "bottom" ? &CRectangle::GetTop
                                           : edge == "left"   ? &CRectangle::GetRight
                                                              : &CRectangle::GetLeft;
        const double before = (rectangle.*opposite)();
        const double value = (rectangle.*get)() + c.shift;
        (rectangle.*set)(value);
        EXPECT_TRUE(rectangle.GetRenderDataDirty()) << edge;
        // Within the conversions and the turn of the frame at the new
        // centre: 1e-6 degrees, about 0.1 m.
        EXPECT_NEAR((rectangle.*get)(), value, 1e-6) << edge;
        EXPECT_NEAR((rectangle.*opposite)(), before, 1e-6) << edge;
        // The position sits in the new middle, at the same height.
        Vector3D centre = rectangle.GetPosition();
        CCoordSystem::WorldToSource(centre);
        const double middle = ((rectangle.*get)() + (rectangle.*opposite)()) / 2.0;
        EXPECT_NEAR(vertical ? centre.y : centre.x, middle, 1e-6) << edge;
        EXPECT_NEAR(centre.z, 0.0, 1e-3) << edge;
        // Degrees become metres along the arc, and east-west they shrink with the cosine of the
        // latitude. For the top edge 0.01 degrees is about 1.1 km, so the depth grows from 1000 m
        // to about 2.1 km.
        const double grown = std::fabs(c.shift) * test::R * test::kDegree *
                             (vertical ? 1.0 : std::cos(10.0 * test::kDegree));
        const double size = vertical ? rectangle.GetObjectDepth() : rectangle.GetObjectWidth();
        // Every case moves its edge outwards.
        EXPECT_NEAR(size, (vertical ? 1000.0 : 2000.0) + grown, 5.0) << edge;
    }
}

TEST(CRectangle, ClampedCopyHoldsFourPairsAndNoGeometry) {
    Rectangle rectangle = MakeRectangle(400.0, 200.0, HeightClampToGround);
    rectangle.Rebuild();
    EXPECT_EQ(rectangle.OverlayFloats(), 8u);
    EXPECT_EQ(rectangle.GetVertexCount(), 0);
    EXPECT_EQ(rectangle.GetLineIndexCount(), 0);
}

// The threshold of 1e-6 is inclusive: 0.5e-6 leaves the ribbon empty, while 1e-6 gives the same 18
// vertices as a width of 3. The ribbon object exists in every case, so its vertex count and not
// the pointer tells whether a wide border was built.
TEST(CRectangle, WideBorderFromTheThinLineWidthOn) {
    struct Case {
        double width;
        int ribbonVertices;
    } cases[] = {{0.0, 0}, {0.5e-6, 0}, {1e-6, 4 * 4 + 2}, {3.0, 4 * 4 + 2}};
    for (const Case &c : cases) {
        Rectangle rectangle = MakeRectangle(40.0, 20.0);
        rectangle.SetLineWidth(c.width);
        rectangle.Rebuild();
        ASSERT_NE(rectangle.GetWideBorder(), nullptr);
        EXPECT_EQ(rectangle.GetWideBorder()->GetVertexCount(), c.ribbonVertices) << c.width;
    }
}

TEST(CRectangle, TextureFrameRunsAlongMinusY) {
    Rectangle rectangle = MakeRectangle(4.0, 2.0);
    rectangle.Rebuild();
    {
        ScopedLock lock(rectangle);
        rectangle.UpdateTexcoord();
    }
    // u from corner 0 towards corner 3: the local -y; the range spans the
    // depth along u and the width along v.
    const float *range = rectangle.GetTextureRange();
    EXPECT_NEAR(range[1] - range[0], 2.0, 1e-5);
    EXPECT_NEAR(range[3] - range[2], 4.0, 1e-5);
    // The u axis along local -y lies a quarter turn clockwise from +x, hence 90 degrees.
    EXPECT_NEAR(rectangle.GetOverlayTexturePreRotation(), 90.0, 1e-9);
}

TEST(CPyramid, BoundsTrianglesAndEdges) {
    Pyramid pyramid(OnGround(10.0, 20.0), 4.0, 2.0, 10.0, 0.0, 0x0000FF, 1.0, 0x00FF00,
                    HeightAbsolute, L"pyramid");
    pyramid.Rebuild();
    const Vector3D up = OnGround(10.0, 20.0) / test::R;
    // The base sits at the anchor and the apex 10 m up, so the bound is centred at half height.
    // From there a base corner is 5 m down, 2 m along x and 1 m along y: sqrt(30), about 5.48.
    EXPECT_NEAR((pyramid.BoundCentre() - (pyramid.GetPosition() + up * 5.0)).Length(), 0.0, 1e-6);
    EXPECT_NEAR(pyramid.BoundRadius(), std::sqrt(25.0 + 4.0 + 1.0), 1e-5);
    // Eighteen vertices are six unshared triangles, four sides and two for the base. Sixteen line
    // indices are eight edges, four round the base and four up to the apex.
    EXPECT_EQ(pyramid.GetVertexCount(), 18);
    EXPECT_EQ(pyramid.LineIndices().size(), 16u);
    EXPECT_FLOAT_EQ(pyramid.LocalBox().maxZ, 10.0f);
    EXPECT_EQ(pyramid.GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(pyramid.GetWideBorder(), nullptr);
}

TEST(CPyramid, ClampingIsRefusedOrIgnored) {
    Pyramid pyramid(OnGround(10.0, 20.0), 4.0, 2.0, 10.0, 0.0, 0x0000FF, 1.0, 0x00FF00,
                    HeightAbsolute, L"pyramid");
    pyramid.SetHeightStyle(HeightClampToGround);
    EXPECT_EQ(pyramid.GetHeightStyle(), HeightAbsolute);
    // Constructed clamped, it keeps the style and still builds in 3D.
    Pyramid clamped(OnGround(10.0, 20.0), 4.0, 2.0, 10.0, 0.0, 0x0000FF, 1.0, 0x00FF00,
                    HeightClampToGround, L"pyramid");
    clamped.Rebuild();
    // The constructor stores the style unfiltered, unlike the setter, so the geometry build has to
    // cope with a clamped solid.
    EXPECT_EQ(clamped.GetHeightStyle(), HeightClampToGround);
    EXPECT_EQ(clamped.GetVertexCount(), 18);
}

TEST(CRectangle, DefaultShapesTakeTheirDimension) {
    EXPECT_EQ(CRectangle().GetAttribute(), CRenderablePrimitive::kFlat);
    EXPECT_NE(CRectangle().GetWideBorder(), nullptr);
    EXPECT_EQ(CPyramid().GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(CPyramid().GetWideBorder(), nullptr);
}

TEST(CRectangle, WindowsRebuildSamplesItsOwnGroundForStyleZero) {
    // The current viewer's ground is flat; the window whose cull pass
    // rebuilds has a slope: the corners rise and fall with the slope.
    SceneTestWindow current;
    current.groundHeight = 500.0;
    SceneWindows::SetRule(&current);
    test::SlopeWindow culling;
    struct Case {
        HeightStyleCode style;
        bool follows;
    } cases[] = {{HeightRelativeToGround, true}, {HeightAbsolute, false}};
    for (const Case &c : cases) {
        Rectangle rectangle = MakeRectangle(4000.0, 2000.0, c.style);
        {
            // The scope must enclose the Rebuild: while it lives, ground heights come from the
            // culling window instead of the current one.
            CRenderablePrimitive::RebuildWindowScope scope(&culling);
            rectangle.Rebuild();
        }
        const std::vector<Vector3D> &ring = rectangle.GetLocalRing();
        ASSERT_EQ(ring.size(), 4u);
        ASSERT_GE(rectangle.GetGeographicRing().size(), 4u);
        // Expected height on the slope: a million metres per radian of longitude east of 10
        // degrees, with z of a geographic point being its longitude in radians. A corner 2000 m
        // east at latitude 20 is about 0.000334 radians away, so it stands about 334 m high.
        const auto ground = [&](size_t i) {
            return 1e6 * (rectangle.GetGeographicRing()[i].z - 10.0 * test::kDegree);
        };
        // Relative to the culling window's ground under the anchor (0 m at
        // 10 degrees east), not to the current window's 500 m.
        for (size_t i = 0; i < 4; ++i)
            EXPECT_NEAR(ring[i].z, c.follows ? ground(i) : 0.0, 1e-6) << c.style << " " << i;
        // Corner 0 east, 1 west: about 667 m apart on the slope.
        if (c.follows)
            EXPECT_GT(ring[0].z - ring[1].z, 600.0);
        else
            EXPECT_EQ(ring[0].z, 0.0);
    }
    // The window is a local object, so the shared rule is cleared before it goes out of scope;
    // otherwise it would point to a destroyed window.
    SceneWindows::SetRule(nullptr);
}

} // namespace
