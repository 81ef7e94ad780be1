// Region queries and ray picks of shape blocks built in 3D.

#include <gtest/gtest.h>

#include <cmath>
#include <list>

#include "FeatureLayer/CGeometryProxy.h"
#include "FeatureLayer/ShapeBlockFixture.h"
#include "core/CCoordSystem.h"
#include "core/FrameValues.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/IntersectViewRayVisitor.h"
#include "support/WorldPoint.h"

namespace {

using test::Constant;

constexpr double kPi = 3.14159265358979323846;

using test::UpAt;

class ShapePickingTest : public test::ShapeBlockFixture {
protected:
    void SetUp() override {
        ShapeBlockFixture::SetUp();
        // Every query passes the distance window from an eye 1 km up.
        PublishEyePosition(test::WorldPoint(10.0, 50.0, 1000.0));
    }
    // Cylinders of 100 m radius and 10 m height standing on (10, 50).
    CFeatureStyleCylinder &Cylinders(const wchar_t *fill = L"ff0000ff") {
        auto &style = UseStyle<CFeatureStyleCylinder>();
        style.m_pRadius = Constant(L"100");
        style.m_pHeight = Constant(L"10");
        style.m_pFillColor = Constant(fill);
        return style;
    }
    std::string ProxyId(unsigned id) {
        CGeometryProxy *proxy = m_layer.GetGeometryProxy(id);
        return proxy ? proxy->GetID() : std::string();
    }
};

TEST_F(ShapePickingTest, ASphereQueryReportsTheShapesItReaches) {
    Cylinders();
    CFeatureBlockRenderablePrimitive *block = BuildInLayer({{1, 10.0, 50.0}, {2, 10.1, 50.0}});
    ASSERT_NE(block, nullptr);
    const kmt::Vector3D base = test::WorldPoint(10.0, 50.0);
    // Wholly inside the sphere, in either mode.
    for (uint8_t mode : {0, 1}) {
        IntersectSphereVisitor query(base, 1000.0, mode);
        block->PickGeometryProxy(query);
        EXPECT_EQ(query.hitIds, std::vector<std::string>{ProxyId(1)}) << int(mode);
    }
    // Reaching over part of the rim: one outline vertex outside rejects it in
    // containment mode, one inside accepts it when intersecting.
    const kmt::Vector3D east = test::WorldPoint(10.0 + 60.0 / (6378137.0 * std::cos(50.0 * kPi / 180.0)) * 180.0 / kPi, 50.0);
    IntersectSphereVisitor containment(east, 120.0, 1);
    block->PickGeometryProxy(containment);
    EXPECT_TRUE(containment.hitIds.empty());
    IntersectSphereVisitor intersection(east, 120.0, 0);
    block->PickGeometryProxy(intersection);
    EXPECT_EQ(intersection.hitIds, std::vector<std::string>{ProxyId(1)});
}

TEST_F(ShapePickingTest, ARegionInsideALargeShapeMissingItsOutlineReportsNothing) {
    auto &style = UseStyle<CFeatureStyleRegularPolygon>();
    style.m_pRadius = Constant(L"10000");
    style.m_pFillColor = Constant(L"ff0000ff");
    CFeatureBlockRenderablePrimitive *block = BuildInLayer({{1, 10.0, 50.0}});
    ASSERT_NE(block, nullptr);
    IntersectSphereVisitor sphere(test::WorldPoint(10.0, 50.0), 100.0, 0);
    block->PickGeometryProxy(sphere);
    EXPECT_TRUE(sphere.hitIds.empty());
    Intersect2DCircleVisitor circle(10.0, 50.0, 100.0, 0);
    block->PickGeometryProxy(circle);
    EXPECT_TRUE(circle.hitIds.empty());
    // A circle holding the whole shape reports it without looking further.
    Intersect2DCircleVisitor around(10.0, 50.0, 30000.0, 1);
    block->PickGeometryProxy(around);
    EXPECT_EQ(around.hitIds, std::vector<std::string>{ProxyId(1)});
}

TEST_F(ShapePickingTest, FeaturesWithoutProxyAreLeftOut) {
    Cylinders();
    // Not handed to the layer: the layer makes no proxy for its features.
    const auto block = Build({{1, 10.0, 50.0}});
    ASSERT_TRUE(block);
    IntersectSphereVisitor query(test::WorldPoint(10.0, 50.0), 1000.0, 0);
    block->PickGeometryProxy(query);
    EXPECT_TRUE(query.hitIds.empty());
    const kmt::Vector3D eye = test::WorldPoint(10.0, 50.0, 1000.0);
    IntersectViewRayVisitor ray(eye, -UpAt(eye), 3, 5, 45.0, 768, -UpAt(eye));
    block->PickGeometryProxy(ray);
    EXPECT_TRUE(ray.hits.empty());
    EXPECT_EQ(ray.nearest, FLT_MAX);
}

TEST_F(ShapePickingTest, TheViewRaySnapsToOutlinesOnlyWhenAskedTo) {
    Cylinders();
    CFeatureBlockRenderablePrimitive *block = BuildInLayer({{1, 10.0, 50.0}});
    ASSERT_NE(block, nullptr);
    // Looking down at the rim's easternmost vertex from 1 km above it.
    const FeatureDrawRecord &record = block->GetFeatureRecords().at(0);
    const kmt::Matrix4F &m = block->GetBlockMatrix();
    const kmt::Vector3D east(m.m[0], m.m[1], m.m[2]);
    const kmt::Vector3D up = UpAt(record.worldCenter);
    const kmt::Vector3D rim = test::WorldPoint(10.0, 50.0) + east * 100.0;
    const kmt::Vector3D eye = rim + up * 1000.0;
    for (uint8_t snap : {0, 1, 2, 3}) {
        IntersectViewRayVisitor ray(eye, -up, snap, 5, 45.0, 768, -up);
        block->PickGeometryProxy(ray);
        if (snap == 0) {
            EXPECT_TRUE(ray.hits.empty());
            continue;
        }
        ASSERT_EQ(ray.hits.size(), 1u) << int(snap);
        EXPECT_EQ(ray.hits[0].object, m_layer.GetGeometryProxy(1));
        // The top rim, 990 m below the eye.
        EXPECT_NEAR(std::sqrt(ray.nearest), 990.0, 1.0) << int(snap);
    }
}

TEST_F(ShapePickingTest, TheMouseRayFindsSolidShapesOfAClampedLayerNotDrapedOnes) {
    // Looking down from 1 km at the rims of a cylinder and of a draped
    // regular polygon of the same clamped layer.
    m_layer.SetAltitudeMode(AltitudeClampToGround);
    struct Case {
        bool solid;
        size_t hits;
    };
    for (const Case c : {Case{true, 1u}, Case{false, 0u}}) {
        if (c.solid) {
            auto &style = UseStyle<CFeatureStyleCylinder>(AltitudeClampToGround);
            style.m_pRadius = Constant(L"100");
            style.m_pHeight = Constant(L"10");
            style.m_pFillColor = Constant(L"ff0000ff");
        } else {
            auto &style = UseStyle<CFeatureStyleRegularPolygon>(AltitudeClampToGround);
            style.m_pRadius = Constant(L"100");
            style.m_pFillColor = Constant(L"ff0000ff");
        }
        CFeatureBlockRenderablePrimitive *block = BuildInLayer({{1, 10.0, 50.0}}, c.solid ? 1 : 2);
        ASSERT_NE(block, nullptr);
        const kmt::Vector3D rim = test::WorldPoint(10.0 + 100.0 / (6378137.0 * std::cos(50.0 * kPi / 180.0)) * 180.0 / kPi, 50.0);
        const kmt::Vector3D up = UpAt(rim);
        IntersectViewRayVisitor ray(rim + up * 1000.0, -up, 3, 5, 45.0, 768, -up);
        m_layer.accept(ray);
        EXPECT_EQ(ray.hits.size(), c.hits) << (c.solid ? "cylinder" : "draped polygon");
        // Unpublished, the block is the test's to delete.
        ASSERT_TRUE(m_layer.RemoveBlock(c.solid ? 1 : 2));
        delete block;
    }
}

TEST_F(ShapePickingTest, ThePlainRayHitsFillsAndOutlineBands) {
    Cylinders();
    const auto filled = Build({{1, 10.0, 50.0}});
    ASSERT_TRUE(filled);
    const kmt::Vector3D top = test::WorldPoint(10.0, 50.0, 1000.0);
    const kmt::Ray down(top, -UpAt(top));
    std::list<PickedGeometry> hits;
    filled->PickGeometryProxy(down, hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_EQ(hits.front().featureId, 1u);
    EXPECT_NEAR(hits.front().distance, 990.0, 0.5);

    // Outline only: hit within a few pixels of the rim, missed in the middle.
    Cylinders(L"00000000");
    const auto outline = Build({{1, 10.0, 50.0}}, 2);
    ASSERT_TRUE(outline);
    hits.clear();
    outline->PickGeometryProxy(down, hits);
    EXPECT_TRUE(hits.empty());
    const kmt::Matrix4F &m = outline->GetBlockMatrix();
    const kmt::Vector3D east(m.m[0], m.m[1], m.m[2]);
    const kmt::Vector3D rimAbove = top + east * 99.0;
    outline->PickGeometryProxy(kmt::Ray(rimAbove, -UpAt(top)), hits);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits.front().distance, 990.0, 2.0);
    // Far off the shape: its bound is missed.
    hits.clear();
    outline->PickGeometryProxy(kmt::Ray(top + east * 5000.0, -UpAt(top)), hits);
    EXPECT_TRUE(hits.empty());
}

} // namespace
