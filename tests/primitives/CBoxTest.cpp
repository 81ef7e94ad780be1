/*
 * Builds boxes, cones and cylinders on one base point and checks their triangles, edges, bounds
 * and dimension against counts derived from the number of sides. Edges are compared by position
 * through ExpectEdges, which needs a rebuilt shape. Bounds differ before and after a rebuild, so
 * the order of calls is part of what is checked. Solids stay in 3D even when constructed with a
 * clamped height style, and empty ones carry the same flags as an empty rectangle.
 */
#include "primitives/CBox.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "ClampedCircle.h"
#include "ShapeProbe.h"
#include "primitives/CCone.h"
#include "primitives/CCylinder.h"
#include "primitives/CPyramid.h"

namespace {

using kmt::Vector3D;
using test::OnGround;
using Box = test::Probe<CBox>;
using Cone = test::Probe<CCone>;
using Cylinder = test::Probe<CCylinder>;

const Vector3D kBase = OnGround(10.0, 20.0);
// Unit vector pointing up at the base, used to place an expected centre some metres above it.
const Vector3D kUp = kBase / test::R;

Box MakeBox(double height, HeightStyleCode style = HeightAbsolute) {
    return Box(kBase, 4.0, 2.0, height, 0.0, 0x0000FF, 1.0, 0x00FF00, style, L"box");
}

// Every border pair joins two distinct corners of the solid (no diagonal
// twice, no degenerate pair) and all `edges` edges appear.
void ExpectEdges(std::vector<Vector3D> vertices, const std::vector<uint32_t> &lines, size_t edges) {
    // Keys are positions and not indices, because the same corner may be stored more than once for
    // different faces.
    std::set<std::pair<std::tuple<float, float, float>, std::tuple<float, float, float>>> seen;
    for (size_t k = 0; k + 1 < lines.size(); k += 2) {
        const Vector3D &a = vertices[lines[k]], &b = vertices[lines[k + 1]];
        auto key = [](const Vector3D &p) {
            return std::make_tuple(float(p.x), float(p.y), float(p.z));
        };
        EXPECT_GT((a - b).Length(), 1e-6) << k;
        // Sorting the two ends makes a-b and b-a one edge. minmax returns references to the
        // temporary keys, which live until this statement ends, so its result must be copied here
        // and not kept.
        seen.insert(std::minmax(key(a), key(b)));
    }
    EXPECT_EQ(seen.size(), edges);
}

TEST(CBox, FacesEdgesAndBounds) {
    // Half sides of 2 and 1 with the full height of 3 give sqrt(4 + 1 + 9) about the base. After
    // the rebuild the half height 1.5 counts instead, and the radius falls from about 3.74 to
    // 2.69.
    Box box = MakeBox(3.0);
    // Constructed: about its base centre.
    EXPECT_NEAR(box.BoundRadius(), std::sqrt(14.0), 1e-5);
    EXPECT_EQ(box.BoundCentre(), kBase);
    box.Rebuild();
    EXPECT_EQ(box.GetVertexCount(), 36);
    EXPECT_EQ(box.LineIndices().size(), 24u);
    ExpectEdges(box.Vertices(), box.LineIndices(), 12);
    // Rebuilt: about the point half its height up.
    EXPECT_NEAR(box.BoundRadius(), std::sqrt(2.25 + 4.0 + 1.0), 1e-5);
    EXPECT_NEAR((box.BoundCentre() - (kBase + kUp * 1.5)).Length(), 0.0, 1e-6);
    EXPECT_FLOAT_EQ(box.LocalBox().maxZ, 3.0f);
}

TEST(CBox, HeightsZeroAndNegativeStillBuild) {
    struct Case {
        double height;
        float minZ, maxZ;
    } cases[] = {{0.0, 0.0f, 0.0f}, {-5.0, -5.0f, 0.0f}};
    for (const Case &c : cases) {
        Box box = MakeBox(c.height);
        box.Rebuild();
        // Zero height keeps its 36 vertices, with top and bottom in one plane; a negative height
        // extends downwards from the base.
        EXPECT_EQ(box.GetVertexCount(), 36) << c.height;
        EXPECT_FLOAT_EQ(box.LocalBox().minZ, c.minZ) << c.height;
        EXPECT_FLOAT_EQ(box.LocalBox().maxZ, c.maxZ) << c.height;
    }
}

TEST(CBox, SolidsConstructedClampedStillBuildIn3D) {
    Box box = MakeBox(3.0, HeightClampToGround);
    Cone cone(kBase, 2.0, 3.0, 8, 0x0000FF, 1.0, 0x00FF00, HeightClampToGround, L"cone");
    Cylinder cylinder(kBase, 2.0, 3.0, 8, 0x0000FF, 1.0, 0x00FF00, HeightClampToGround, L"c");
    box.Rebuild();
    cone.Rebuild();
    cylinder.Rebuild();
    EXPECT_EQ(box.GetVertexCount(), 36);
    // With eight sides the cone has 6 * 8 - 6 = 42 vertices and the cylinder 12 * 8 - 12 = 84, the
    // same as unclamped.
    EXPECT_EQ(cone.GetVertexCount(), 42);
    EXPECT_EQ(cylinder.GetVertexCount(), 84);
    for (CRenderablePrimitive *solid :
         {static_cast<CRenderablePrimitive *>(&box), static_cast<CRenderablePrimitive *>(&cone),
          static_cast<CRenderablePrimitive *>(&cylinder)}) {
        EXPECT_EQ(solid->GetAttribute(), CRenderablePrimitive::kSolid);
        EXPECT_EQ(solid->GetWideBorder(), nullptr);
        EXPECT_FALSE(solid->Cull(nullptr));
    }
}

TEST(CCone, CountsOfFacesAndEdges) {
    for (int n : {3, 4, 16, 128}) {
        Cone cone(kBase, 2.0, 3.0, n, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"cone");
        cone.Rebuild();
        // The base takes n - 2 triangles and the mantle n, so 3 (2 n - 2) vertices; n = 3 gives
        // 12, a tetrahedron. The edges are n round the base and n up to the apex.
        EXPECT_EQ(cone.GetVertexCount(), 6 * n - 6) << n;
        EXPECT_EQ(cone.LineIndices().size(), size_t(4 * n)) << n;
        ExpectEdges(cone.Vertices(), cone.LineIndices(), size_t(2 * n));
        EXPECT_NEAR(cone.BoundRadius(), std::sqrt(4.0 + 9.0), 1e-5);
        EXPECT_FLOAT_EQ(cone.LocalBox().maxZ, 3.0f);
    }
}

TEST(CCylinder, CountsOfFacesAndEdges) {
    for (int n : {3, 4, 16, 128}) {
        Cylinder cylinder(kBase, 2.0, 3.0, n, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"c");
        cylinder.Rebuild();
        // Two caps of n - 2 triangles and n sides of two triangles make 3 (4 n - 4) vertices; the
        // edges are n at the bottom, n at the top and n upright.
        EXPECT_EQ(cylinder.GetVertexCount(), 12 * n - 12) << n;
        EXPECT_EQ(cylinder.LineIndices().size(), size_t(6 * n)) << n;
        ExpectEdges(cylinder.Vertices(), cylinder.LineIndices(), size_t(3 * n));
        EXPECT_NEAR((cylinder.BoundCentre() - (kBase + kUp * 1.5)).Length(), 0.0, 1e-6);
    }
}

TEST(CCylinder, TextureRangeSpansTheFootprintInTheTurnedFrame) {
    Cylinder cylinder(kBase, 2.0, 3.0, 8, 0x0000FF, 1.0, 0x00FF00, HeightAbsolute, L"c");
    cylinder.Rebuild();
    {
        ScopedLock lock(cylinder);
        cylinder.UpdateTexcoord();
    }
    // u runs from ring point 1 towards point 0, a side of the octagon: the
    // footprint spans 2 R cos(22.5 degrees) along u and v alike.
    const float *range = cylinder.GetTextureRange();
    // This is the distance between opposite sides, about 3.70, while opposite corners lie 4 apart;
    // a frame lined up with the corners would miss by 0.3.
    const double span = 4.0 * std::cos(22.5 * test::kDegree);
    EXPECT_NEAR(range[1] - range[0], span, 1e-4);
    EXPECT_NEAR(range[3] - range[2], span, 1e-4);
    // Updating the coordinates clears the bit that asked for them.
    EXPECT_FALSE(cylinder.GetFlags() & LocationFlags::kShapeBit);
}

TEST(CBox, DefaultSolidsTakeTheirDimension) {
    EXPECT_EQ(CBox().GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(CCone().GetAttribute(), CRenderablePrimitive::kSolid);
    EXPECT_EQ(CCylinder().GetWideBorder(), nullptr);
}

// Empty boxes and pyramids (a project load makes them so) are solids with
// thin borders, marked for their first build like an empty rectangle.
TEST(CBox, EmptyBoxesAndPyramidsAreSolidsWithoutARibbonAwaitingTheirBuild) {
    CBox box;
    CPyramid pyramid;
    CRectangle rectangle;
    const uint32_t build = LocationFlags::kRotationDirty | LocationFlags::kRenderDataDirty;
    for (CRectangle *shape : {static_cast<CRectangle *>(&box), static_cast<CRectangle *>(&pyramid)}) {
        EXPECT_EQ(shape->GetAttribute(), CRenderablePrimitive::kSolid);
        EXPECT_EQ(shape->GetWideBorder(), nullptr);
        // Comparing with the whole mask demands both bits; a bare test for non-zero would pass
        // with one.
        EXPECT_EQ(shape->GetFlags() & build, build);
        EXPECT_EQ(shape->GetFlags(), rectangle.GetFlags());
    }
    EXPECT_NE(rectangle.GetWideBorder(), nullptr);
}

} // namespace
