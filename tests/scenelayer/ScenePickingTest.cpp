#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "SceneLayerFixture.h"
#include "core/CCoordSystem.h"
#include "picking/Intersect2DCircleVisitor.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "picking/Intersect3DBoxVisitor.h"
#include "picking/Intersect3DFrustumVisitor.h"
#include "picking/IntersectRayVisitor.h"
#include "picking/IntersectSphereVisitor.h"
#include "picking/PickKernels.h"
#include "picking/RayCollisionVistor.h"
#include "scene/CMemoryStream.h"
#include "scenelayer/CEntityProxy.h"
#include "scenelayer/CSceneEntity.h"
#include "scenelayer/CSceneModel.h"
#include "scenelayer/CSceneNode.h"
#include "support/ModelBlobs.h"

namespace {

using kmt::Vector3D;

// A horizontal square of 2 * cells * cells triangles facing up, at height z
// in the model's frame.
test::PrimitiveRecord Floor(float z, int cells) {
    test::PrimitiveRecord p;
    const float size = 20.0f / float(cells);
    for (int i = 0; i < cells; ++i)
        for (int j = 0; j < cells; ++j) {
            const float x = -10.0f + size * float(i), y = -10.0f + size * float(j);
            p.positions.insert(p.positions.end(), {x, y, z, x + size, y, z, x, y + size, z,
                                                   x + size, y, z, x + size, y + size, z, x,
                                                   y + size, z});
        }
    return p;
}

// Two entities at the city's centre: a floor of 32 triangles 20 m up and one
// of 2 triangles 10 m up, in the loaded root node.
class ScenePickingTest : public test::SceneLayerStoreTest {
protected:
    void SetUp() override {
        SceneLayerStoreTest::SetUp();
        m_upper.model = (uint64_t(m_sceneId) << 32) | 1;
        m_lower.model = (uint64_t(m_sceneId) << 32) | 2;
        for (test::EntityRecord *r : {&m_upper, &m_lower}) {
            r->center[2] = 15.0;
            r->radius = 40.0;
        }
        PutPage(m_sceneId, 1, test::IndexPage(1).Node(1, {m_upper, m_lower}, {}).Blob());
        ASSERT_TRUE(LoadSceneNodeIndex(m_layer->GetRootNode(), m_sceneId));
        ASSERT_EQ(CSceneNode::kLoaded, m_layer->GetRootNode()->GetState());
        m_origin = Vector3D(test::kCityX, test::kCityY, 100.0);
        ProjectedToWorld(m_origin, m_sceneId);
        m_down = -m_origin * (1.0 / m_origin.Length());
    }
    void LoadModels() {
        AddModel(m_upper, Floor(20.0f, 4));
        AddModel(m_lower, Floor(10.0f, 1));
    }
    std::string ProxyId(const test::EntityRecord &r) {
        return m_layer->GetID() + "/" + r.guid.ToString();
    }

    test::EntityRecord m_upper, m_lower;
    Vector3D m_origin, m_down;
};

TEST_F(ScenePickingTest, RaysReportProxiesInDistanceOrder) {
    LoadModels();
    IntersectRayVisitor all(m_origin, m_down, 1);
    m_layer->accept(all);
    ASSERT_EQ(all.hits.size(), 2u);
    EXPECT_EQ(all.hits[0].object->GetID(), ProxyId(m_upper));
    EXPECT_EQ(all.hits[1].object->GetID(), ProxyId(m_lower));
    EXPECT_NEAR(all.hits[0].distance, 80.0, 0.05);
    EXPECT_NEAR(all.hits[1].distance, 90.0, 0.05);

    IntersectRayVisitor nearest(m_origin, m_down, 0);
    m_layer->accept(nearest);
    ASSERT_EQ(nearest.hits.size(), 1u);
    EXPECT_EQ(nearest.hits[0].object->GetID(), ProxyId(m_upper));
    Vector3D normal = nearest.hits[0].vector;
    normal.Normalize();
    EXPECT_NEAR(normal.Dot(m_down), -1.0, 1e-3) << "the triangle's normal, facing the eye";

    m_layer->SetVisibleMask(2);
    IntersectRayVisitor masked(m_origin, m_down, 1);
    masked.visibleMask = 1;
    m_layer->accept(masked);
    EXPECT_TRUE(masked.hits.empty());
}

TEST_F(ScenePickingTest, AMovedProxyIsPickedWhereItIsDrawn) {
    LoadModels();
    // The upper floor's proxy moves 100 m east and 30 m up, scaled twice.
    CEntityProxy *proxy = m_layer->GetEntityProxy(m_upper.guid);
    ASSERT_TRUE(proxy);
    proxy->SetPosition(Vector3D(test::kCityX + 100.0, test::kCityY, 30.0));
    proxy->SetScale(2.0f, 2.0f, 2.0f);
    struct Case {
        const char *name;
        double east; // of the ray's origin, metres
        std::vector<std::string> ids;
        std::vector<double> distances;
    } cases[] = {
        {"where it stood: only the lower floor", 0.0, {ProxyId(m_lower)}, {90.0}},
        // 30 m up plus its floor at 20 m scaled twice: 70 m up.
        {"where it is drawn", 100.0, {ProxyId(m_upper)}, {30.0}},
        // The floor scaled twice reaches 20 m to the side.
        {"at the edge its scale gives", 118.0, {ProxyId(m_upper)}, {30.0}},
        {"beyond it", 125.0, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Vector3D origin(test::kCityX + c.east, test::kCityY, 100.0);
        ProjectedToWorld(origin, m_sceneId);
        IntersectRayVisitor all(origin, -origin * (1.0 / origin.Length()), 1);
        m_layer->accept(all);
        ASSERT_EQ(all.hits.size(), c.ids.size());
        for (size_t i = 0; i < c.ids.size(); ++i) {
            EXPECT_EQ(all.hits[i].object->GetID(), c.ids[i]);
            EXPECT_NEAR(all.hits[i].distance, c.distances[i], 0.05);
        }
    }
}

TEST_F(ScenePickingTest, CircleHoldingTheWholeSphereNeedsNoTriangles) {
    // No model has arrived: only the wholly-inside rule can find them.
    Vector3D centre(test::kCityX, test::kCityY, 0.0);
    ProjectedToWorld(centre, m_sceneId);
    WorldToGeodetic(centre);
    const double lon = centre.z * 180.0 / M_PI, lat = centre.y * 180.0 / M_PI;
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    Intersect2DCircleVisitor big(lon, lat, 100.0, 0);
    m_layer->accept(big);
    EXPECT_EQ(big.hitIds.size(), 2u);
    Intersect2DCircleVisitor small(lon, lat, 20.0, 0);
    m_layer->accept(small);
    EXPECT_TRUE(small.hitIds.empty());
}

// The layer keeps each node's entity spheres between picks: every move of
// a proxy, and its reset, must reach the next pick.
TEST_F(ScenePickingTest, VolumePicksFollowEachMoveOfAProxy) {
    LoadModels();
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    auto circleAt = [&](double east) {
        Vector3D centre(test::kCityX + east, test::kCityY, 0.0);
        ProjectedToWorld(centre, m_sceneId);
        WorldToGeodetic(centre);
        Intersect2DCircleVisitor v(centre.z * 180.0 / M_PI, centre.y * 180.0 / M_PI, 60.0, 0);
        m_layer->accept(v);
        std::sort(v.hitIds.begin(), v.hitIds.end());
        return v.hitIds;
    };
    auto sorted = [](std::vector<std::string> ids) {
        std::sort(ids.begin(), ids.end());
        return ids;
    };
    CEntityProxy *proxy = m_layer->GetEntityProxy(m_upper.guid);
    ASSERT_TRUE(proxy);
    const std::vector<std::string> both = sorted({ProxyId(m_upper), ProxyId(m_lower)});
    const std::vector<std::string> lower{ProxyId(m_lower)}, upper{ProxyId(m_upper)}, none;
    struct Step {
        const char *name;
        std::function<void()> change;
        std::vector<std::string> atHome, at300East;
    } steps[] = {
        {"bound where it stands", [] {}, both, none},
        {"moved 300 m east",
         [&] { proxy->SetPosition(Vector3D(test::kCityX + 300.0, test::kCityY, 0.0)); }, lower,
         upper},
        // Scaled ten times, the floor reaches 100 m, beyond this circle
        // around its old place, though 300 m off.
        {"scaled there", [&] { proxy->SetScale(10.0f, 10.0f, 10.0f); }, lower, upper},
        {"reset", [&] { proxy->Reset(); }, both, none},
    };
    for (const Step &step : steps) {
        SCOPED_TRACE(step.name);
        step.change();
        EXPECT_EQ(circleAt(0.0), step.atHome);
        EXPECT_EQ(circleAt(300.0), step.at300East);
    }
}

TEST_F(ScenePickingTest, CollisionFacesReachAndSmallModels) {
    LoadModels();
    RayCollisionVistor v;
    struct Case {
        const char *name;
        double height; // of the origin above the city's ground
        bool down;
        double reach;
        bool hit;
        double distance;
    } cases[] = {
        {"from above, within reach", 100.0, true, 200.0, true, 80.0},
        {"from above, reach short of it", 100.0, true, 79.0, false, 0.0},
        {"from below: a back face", 15.0, false, 50.0, false, 0.0},
        {"only a 2-triangle model ahead", 15.0, true, 50.0, false, 0.0},
    };
    for (const Case &c : cases) {
        Vector3D origin(test::kCityX, test::kCityY, c.height);
        ProjectedToWorld(origin, m_sceneId);
        v.ResetResult();
        v.SetRay(origin, c.down ? m_down : -m_down, c.reach);
        m_layer->accept(v);
        EXPECT_EQ(v.Result().hit, c.hit) << c.name;
        EXPECT_EQ(v.hitNode != nullptr, c.hit) << c.name;
        if (c.hit && v.Result().hit) {
            EXPECT_NEAR(v.Result().distance, c.distance, 0.05) << c.name;
            EXPECT_LT(v.Result().normal.Dot(m_down), 0.0) << c.name;
        }
    }
}

// A square ring in degrees over the scene's x from x0 to x1 and y within
// +-h of the city's centre.
std::vector<kmt::Vector2D> SceneRing(uint32_t sceneId, double x0, double x1, double h) {
    std::vector<kmt::Vector2D> ring;
    for (const auto &[x, y] : {std::pair{x0, -h}, std::pair{x1, -h}, std::pair{x1, h},
                               std::pair{x0, h}}) {
        Vector3D p(test::kCityX + x, test::kCityY + y, 0.0);
        ProjectedToWorld(p, sceneId);
        WorldToGeodetic(p);
        ring.emplace_back(p.z * 180.0 / M_PI, p.y * 180.0 / M_PI);
    }
    return ring;
}

TEST_F(ScenePickingTest, PolygonsFindFloorsUnderTheRingButNeverABillboard) {
    AddModel(m_upper, Floor(20.0f, 4));
    AddModel(m_lower, Floor(10.0f, 1), CSceneModel::kBillboard);
    CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    struct Case {
        const char *name;
        double x0, x1, h;
        uint8_t mode;
        std::vector<std::string> ids;
    } cases[] = {
        {"around both, intersection", -30, 30, 30, 0, {ProxyId(m_upper)}},
        {"around both, containment", -30, 30, 30, 1, {ProxyId(m_upper)}},
        // The floors reach 10 m from the centre; their spheres 40 m.
        {"beside them, within their spheres", 25, 45, 30, 0, {}},
        {"across the floor's edge, intersection", 5, 45, 5, 0, {ProxyId(m_upper)}},
        {"across the floor's edge, containment", 5, 45, 5, 1, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Intersect2DPolygonVisitor v(SceneRing(m_sceneId, c.x0, c.x1, c.h), c.mode);
        ASSERT_TRUE(v.valid);
        m_layer->accept(v);
        EXPECT_EQ(v.hitIds, c.ids);
    }
}

// A node of many entities, listed in no spatial order: its index groups
// them in blocks of near ones and passes over whole blocks, yet every volume
// pick must find what testing each entity's model finds, in the list's order.
class SceneBlockPickingTest : public ScenePickingTest {
protected:
    static constexpr int kSide = 12; // entities on a 12 x 12 grid, 25 m apart
    void SetUp() override {
        SceneLayerStoreTest::SetUp();
        std::vector<std::pair<int, int>> cells;
        for (int i = 0; i < kSide; ++i)
            for (int j = 0; j < kSide; ++j)
                cells.emplace_back(i, j);
        std::shuffle(cells.begin(), cells.end(), std::mt19937(3));
        for (const auto &[i, j] : cells) {
            test::EntityRecord r;
            r.model = (uint64_t(m_sceneId) << 32) | uint64_t(m_records.size() + 1);
            r.translate[0] = r.center[0] = test::kCityX + 25.0 * (i - kSide / 2);
            r.translate[1] = r.center[1] = test::kCityY + 25.0 * (j - kSide / 2);
            r.center[2] = 15.0;
            r.radius = 20.0;
            m_records.push_back(r);
        }
        PutPage(m_sceneId, 1, test::IndexPage(1).Node(1, m_records, {}).Blob());
        ASSERT_TRUE(LoadSceneNodeIndex(m_layer->GetRootNode(), m_sceneId));
        // Floors of 2 to 8 triangles, 10 m across, 10 m up.
        for (size_t k = 0; k < m_records.size(); ++k)
            AddModel(m_records[k], Floor(10.0f, 1 + int(k % 2)));
        CCoordSystem::SetCurrentCode(CCoordSystem::kGeographicCode);
    }
    static Vector3D World(double east, double north, double up, uint32_t sceneId) {
        Vector3D p(test::kCityX + east, test::kCityY + north, up);
        ProjectedToWorld(p, sceneId);
        return p;
    }
    // What the pick must find: each entity whose model the query meets, in
    // the node's list order.
    template <class Visitor> std::vector<std::string> EachModelMet(Visitor &v) {
        std::vector<std::string> ids;
        for (CSceneEntity *entity : m_layer->GetRootNode()->GetEntitylist())
            if (entity->HitTest(v))
                ids.push_back(m_layer->GetID() + "/" + entity->GetID().ToString());
        return ids;
    }
    template <class Visitor> void ExpectSameAsEachModel(Visitor &v, size_t &found) {
        const std::vector<std::string> expected = EachModelMet(v);
        m_layer->accept(v);
        EXPECT_EQ(v.hitIds, expected);
        found += expected.size();
    }

    std::vector<test::EntityRecord> m_records;
};

TEST_F(SceneBlockPickingTest, VolumePicksFindWhatEachModelTestFindsInListOrder) {
    std::mt19937 random(9);
    std::uniform_real_distribution<double> where(-200.0, 200.0), size(5.0, 120.0);
    size_t circles = 0, polygons = 0, boxes = 0, frustums = 0, spheres = 0;
    for (int q = 0; q < 40; ++q) {
        const double x = where(random), y = where(random), r = size(random);
        const uint8_t mode = uint8_t(q % 2);
        SCOPED_TRACE(testing::Message() << "query " << q << " at " << x << ", " << y << " size "
                                        << r << " mode " << int(mode));
        Vector3D ground = World(x, y, 0.0, m_sceneId);
        WorldToGeodetic(ground);
        Intersect2DCircleVisitor circle(ground.z * 180.0 / M_PI, ground.y * 180.0 / M_PI, r, mode);
        ExpectSameAsEachModel(circle, circles);
        std::vector<kmt::Vector2D> ring = SceneRing(m_sceneId, x - r, x + r, r / 2);
        ring.back().y += 1e-4; // a corner some 10 m off the square
        Intersect2DPolygonVisitor polygon(ring, mode);
        ExpectSameAsEachModel(polygon, polygons);
        Intersect3DBoxVisitor box(World(x, y, 0.0, m_sceneId), 2 * r, r, 12.0, mode);
        ExpectSameAsEachModel(box, boxes);
        Intersect3DFrustumVisitor frustum(World(x, y, 80.0, m_sceneId),
                                          World(x + r, y + r, 0.0, m_sceneId), 0.5, 0.3, mode);
        ExpectSameAsEachModel(frustum, frustums);
        IntersectSphereVisitor sphere(World(x, y, 10.0, m_sceneId), r, mode);
        ExpectSameAsEachModel(sphere, spheres);
    }
    // Each kind found entities (and, with 144 of them, not every one).
    for (size_t found : {circles, polygons, boxes, frustums, spheres}) {
        EXPECT_GT(found, 40u);
        EXPECT_LT(found, 40u * 144u / 2);
    }
}

// The model tests judge each distinct vertex once, and a polygon's ground
// segments only where the ring crosses the vertices' box: their verdicts
// must be those of every vertex in the model's list, and of every vertex
// pair's segment, tested one by one.
class EveryVertexReference {
public:
    explicit EveryVertexReference(CSceneEntity &entity) {
        Vector3D translation;
        kmt::Matrix4F rs;
        EXPECT_TRUE(entity.GetPickPlacement(translation, rs));
        kmt::Matrix4D m;
        for (int i = 0; i < 16; ++i)
            m.m[i] = rs.m[i];
        const PickFrame frame(m, translation);
        float *vertices = nullptr;
        const int count = entity.getModel()->GetVBPointer(vertices);
        for (int i = 0; i < count; ++i)
            m_points.push_back(frame.ToWorld(vertices + 3 * i));
    }
    bool Verdict(const VolumeQueryVisitor &v) const {
        VolumeQueryVisitor::Verdict verdict = v.NewVerdict();
        v.OfferAll(verdict, m_points);
        return verdict.Value();
    }
    bool Verdict(const IntersectSphereVisitor &v) const {
        for (const Vector3D &p : m_points)
            if (v.Within(p) != v.Containment())
                return !v.Containment();
        return v.Containment();
    }
    // The vertices' verdict, else (intersection) a pair's segment across
    // the ring; `bySegment` tells the segments decided.
    bool Verdict(const Intersect2DPolygonVisitor &v, bool &bySegment) const {
        bySegment = false;
        if (Verdict(static_cast<const VolumeQueryVisitor &>(v)) || v.Containment())
            return Verdict(static_cast<const VolumeQueryVisitor &>(v));
        for (size_t i = 0; i + 1 < m_points.size(); i += 2) {
            const Vector3D &a = m_points[i], &b = m_points[i + 1];
            if (v.IntersectsSegment(std::atan2(a.y, a.x), std::asin(a.z / a.Length()),
                                    std::atan2(b.y, b.x), std::asin(b.z / b.Length())))
                return bySegment = true;
        }
        return false;
    }

private:
    std::vector<Vector3D> m_points;
};

TEST_F(SceneBlockPickingTest, ModelTestsAgreeWithEveryVertexTestedOneByOne) {
    // The floors repeat their corners: 6 vertices at 4 places, 24 at 9.
    std::mt19937 random(21);
    std::uniform_real_distribution<double> where(-150.0, 150.0), size(3.0, 60.0),
        tip(-0.3e-4, 1e-4);
    std::vector<CSceneEntity *> entities = m_layer->GetRootNode()->GetEntitylist();
    size_t found = 0, bySegments = 0, compared = 0;
    for (int q = 0; q < 60; ++q) {
        const double x = where(random), y = where(random), r = size(random);
        const uint8_t mode = uint8_t(q % 2);
        SCOPED_TRACE(testing::Message() << "query " << q << " mode " << int(mode));
        Vector3D ground = World(x, y, 0.0, m_sceneId);
        WorldToGeodetic(ground);
        Intersect2DCircleVisitor circle(ground.z * 180.0 / M_PI, ground.y * 180.0 / M_PI, r, mode);
        // A narrow ring with a slanted end, often reaching into a floor
        // with no floor vertex inside it.
        std::vector<kmt::Vector2D> ring = SceneRing(m_sceneId, x - r, x + r, r / 8);
        ring[1].x += tip(random);
        ring[2].x += tip(random);
        Intersect2DPolygonVisitor polygon(ring, mode);
        ASSERT_TRUE(polygon.valid);
        Intersect3DBoxVisitor box(World(x, y, 0.0, m_sceneId), 2 * r, r, 12.0, mode);
        Intersect3DFrustumVisitor frustum(World(x, y, 80.0, m_sceneId),
                                          World(x + r, y + r, 0.0, m_sceneId), 0.5, 0.3, mode);
        IntersectSphereVisitor sphere(World(x, y, 10.0, m_sceneId), r, mode);
        for (CSceneEntity *entity : entities) {
            const EveryVertexReference reference(*entity);
            // Only entities near the query tell anything.
            Vector3D c;
            double radius = 0.0;
            entity->GetPlacedSphere(c, radius);
            if (Distance(c, World(x, y, 0.0, m_sceneId)) > 2 * r + 100.0)
                continue;
            ++compared;
            bool bySegment = false;
            const bool inPolygon = reference.Verdict(polygon, bySegment);
            EXPECT_EQ(entity->HitTest(polygon), inPolygon);
            bySegments += bySegment;
            EXPECT_EQ(entity->HitTest(circle), reference.Verdict(circle));
            EXPECT_EQ(entity->HitTest(box), reference.Verdict(box));
            EXPECT_EQ(entity->HitTest(frustum), reference.Verdict(frustum));
            EXPECT_EQ(entity->HitTest(sphere), reference.Verdict(sphere));
            found += inPolygon + reference.Verdict(circle) + reference.Verdict(box) +
                     reference.Verdict(frustum) + reference.Verdict(sphere);
        }
    }
    EXPECT_GT(compared, 1000u);
    EXPECT_GT(found, 200u);
    // Some floors were met by the ring's segments alone.
    EXPECT_GT(bySegments, 3u);
}

} // namespace
