// The query visitors on draw arrays: what each primitive style offers to a
// ray, a sphere and the ground and volume queries.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "picking/Intersect2DCircleVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "picking/PickKernels.h"
#include "primitives/CDrawArray.h"

namespace {

using kmt::Vector3D;

constexpr double kEarthRadius = 6378137.0;
// On the equator at longitude 0: up is +x, east +y, north +z.
const Vector3D kGround(kEarthRadius, 0.0, 0.0);
const Vector3D kDown(-1.0, 0.0, 0.0);

// A ground point `east` and `north` metres from the base.
Vector3D At(double east, double north) {
    return kGround + Vector3D(0.0, east, north);
}

// Built as the render thread builds it (the picks read no vertex before).
std::unique_ptr<CDrawArray> Array(const std::vector<Vector3D> &points, int style) {
    auto array = std::make_unique<CDrawArray>(points, std::vector<unsigned>{},
                                              std::vector<Vector3D>{}, style, L"");
    array->UpdateRenderData();
    return array;
}

void CentreUnder(Intersect2DCircleVisitor &circle, const Vector3D &world) {
    circle.center = ProjectToGround(world);
    circle.centerDirection = circle.center;
    circle.centerDirection.Normalize();
}

TEST(DrawArrayPick, TheRayMeetsEachStyleOnItsOwnGeometry) {
    // From 100 m up: points and lines are 1 m wide there (1% of the depth).
    const std::vector<Vector3D> square{At(-5, -5), At(5, -5), At(5, 5), At(-5, 5)};
    const std::vector<Vector3D> twoLines{At(-5, 0), At(5, 0), At(-8, 6), At(8, 6)};
    struct Case {
        const char *name;
        std::vector<Vector3D> points;
        int style;
        Vector3D under; // the ground point the ray looks down on
        bool hit;
    } cases[] = {
        {"point, 0.5 m off", {At(0, 0), At(10, 0)}, CDrawArray::kPoints, At(0.5, 0), true},
        {"point, 2 m off", {At(0, 0), At(10, 0)}, CDrawArray::kPoints, At(2, 0), false},
        {"line, 0.5 m beside", {At(-5, 0), At(5, 0)}, CDrawArray::kLines, At(1, 0.5), true},
        {"line, 2 m beside", {At(-5, 0), At(5, 0)}, CDrawArray::kLines, At(1, 2), false},
        // A line's reach is round at its ends, as a point's is (a wider
        // second line keeps those ends inside the array's sphere).
        {"line, 0.5 m beyond its end", twoLines, CDrawArray::kLines, At(5.5, 0), true},
        {"line, 1.5 m beyond its end", twoLines, CDrawArray::kLines, At(6.5, 0), false},
        {"loop closes back to the first", square, CDrawArray::kLineLoop, At(-5, 0), true},
        {"strip stays open", square, CDrawArray::kLineStrip, At(-5, 0), false},
        {"triangles: only the first three", square, CDrawArray::kTriangles, At(-4, 4), false},
        {"strip: the second triangle", square, CDrawArray::kTriangleStrip, At(-2, 4), true},
        {"fan: the second triangle", square, CDrawArray::kTriangleFan, At(-4, 4), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto array = Array(c.points, c.style);
        IntersectRayVisitor v(c.under + Vector3D(100.0, 0.0, 0.0), kDown, 0);
        array->accept(v);
        ASSERT_EQ(v.hits.size(), c.hit ? 1u : 0u);
        if (c.hit) {
            EXPECT_EQ(v.hits[0].object, array.get());
            EXPECT_NEAR(v.hits[0].distance, 100.0, 1.0);
        }
    }
    // Before the render data is built, and without its flag, nothing.
    CDrawArray unbuilt({At(-5, -5), At(5, -5), At(0, 5)}, {}, {}, CDrawArray::kTriangles, L"");
    unbuilt.UpdateFastBS();
    IntersectRayVisitor early(At(0, 0) + Vector3D(100.0, 0.0, 0.0), kDown, 0);
    unbuilt.accept(early);
    EXPECT_TRUE(early.hits.empty());
    auto triangle = Array({At(-5, -5), At(5, -5), At(0, 5)}, CDrawArray::kTriangles);
    IntersectRayVisitor models(At(0, 0) + Vector3D(100.0, 0.0, 0.0), kDown, 0);
    models.pickFlags = IntersectRayVisitor::kPickModels;
    triangle->accept(models);
    EXPECT_TRUE(models.hits.empty());
    // Draw arrays are never snapped, even right under the view ray.
    IntersectViewRayVisitor view(At(0, 0) + Vector3D(100.0, 0.0, 0.0), kDown, 3, 10, 45.0, 600,
                                 kDown);
    EXPECT_EQ(triangle->accept(view), 1);
    EXPECT_TRUE(view.hits.empty());
}

TEST(DrawArrayPick, SpheresAndCirclesTestTheStyledGeometry) {
    // A 20 m line east to west; the query sits 3 m north of its middle.
    const std::vector<Vector3D> line{At(-10, 0), At(10, 0)};
    struct Case {
        const char *name;
        int style;
        double radius;
        uint8_t mode;
        bool sphere, circle;
    } cases[] = {
        // The segment passes within 4 m; the points do not.
        {"segment crossing, no vertex inside", CDrawArray::kLines, 4.0, 0, true, false},
        {"points of the same array", CDrawArray::kPoints, 4.0, 0, false, false},
        {"both ends inside", CDrawArray::kLines, 11.0, 1, true, true},
        {"short of the segment", CDrawArray::kLines, 2.0, 0, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto array = Array(line, c.style);
        IntersectSphereVisitor sphere(At(0, 3), c.radius, c.mode);
        array->accept(sphere);
        EXPECT_EQ(sphere.hitIds.size(), c.sphere ? 1u : 0u);
        Intersect2DCircleVisitor circle(0.0, 0.0, c.radius, c.mode);
        CentreUnder(circle, At(0, 3));
        array->accept(circle);
        EXPECT_EQ(circle.hitIds.size(), c.circle ? 1u : 0u);
    }
    // Circle in intersection mode around one end only: found by the vertex.
    auto array = Array(line, CDrawArray::kLines);
    Intersect2DCircleVisitor end(0.0, 0.0, 2.0, 0);
    CentreUnder(end, At(10, 0));
    array->accept(end);
    EXPECT_EQ(end.hitIds.size(), 1u);
    Intersect2DCircleVisitor endContained(0.0, 0.0, 2.0, 1);
    CentreUnder(endContained, At(10, 0));
    array->accept(endContained);
    EXPECT_TRUE(endContained.hitIds.empty());
}

} // namespace
