/*
 * Checks how a feature layer hands out geometry proxies, tracks focus and answers ray and polygon
 * picks across its blocks. The fixture registers PickableBlock as the maker for one style type;
 * Load then writes a feature record, has CFeatureBlock::Create build a block from it and adds the
 * block to the layer. The registry of makers outlives a single test, so the maker must be
 * registered before the first Load and the earlier one put back afterwards.
 */
#include "FeatureLayer/CGeometryProxy.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <memory>

#include "FeatureLayer/CFeatureBlock.h"
#include "FeatureLayer/CFeatureLayer.h"
#include "FeatureLayer/CFeatureStyle.h"
#include "FeatureLayer/FeatureBlockKinds.h"
#include "FeatureLayer/FeatureBlockRecord.h"
#include "core/CCoordSystem.h"
#include "picking/Intersect2DPolygonVisitor.h"
#include "platform/dataengine/FEATUREINFO.h"

namespace {

// A kind of the test's own: every feature sits at its first point and
// reports a hit at its id's distance along any ray.
class PickableBlock : public CFeatureBlock {
public:
    PickableBlock(CFeatureLayer *layer, int64_t blockId) : CFeatureBlock(layer, blockId) {}
    // Needs at least one point per feature, which Load provides. The block's centre ends up at the
    // last feature in map order, and the fixed 100 m radius is the block's share of the reach in
    // the polygon test.
    bool OnCreate(FeatureGeometryMap &features) override {
        for (const auto &[id, feature] : features) {
            // A copy, so the conversion to world coordinates leaves the feature's own points
            // alone.
            kmt::Vector3D point = feature->points.front();
            CCoordSystem::SourceToWorld(point);
            m_positions[id] = point;
            m_center = point;
        }
        m_radius = 100.0;
        return true;
    }
    kmt::Vector3D GetGeometryPosEP(unsigned id) override {
        const auto found = m_positions.find(id);
        return found == m_positions.end() ? kmt::Vector3D() : found->second;
    }
    // Ignores the ray and uses the id as distance, so the expected order can be read off the ids:
    // feature 3 is always nearer than 5.
    void PickGeometryProxy(const kmt::Ray &, std::list<PickedGeometry> &hits) override {
        for (const auto &[id, position] : m_positions)
            hits.push_back({id, float(id)});
    }
    // Only counts the calls, which shows whether the layer's prefilter let this block through.
    void PickGeometryProxy(Intersect2DPolygonVisitor &) override { ++m_polygonVisits; }
    std::map<unsigned, kmt::Vector3D> m_positions;
    int m_polygonVisits = 0;
};

constexpr int32_t kTestType = CFeatureStyle::Sphere;

CFeatureBlock *MakePickable(CFeatureLayer *layer, int64_t blockId, int32_t) {
    return new PickableBlock(layer, blockId);
}

class GeometryProxyTest : public testing::Test {
protected:
    void SetUp() override {
        // Fetched before registering, as TearDown needs the earlier maker to restore it.
        m_previous = FeatureBlockKinds::Find(kTestType);
        FeatureBlockKinds::Register(kTestType, &MakePickable);
        m_info.geographic = 1;
        m_info.sourceKind = 1;
        m_layer.SetFeatureInfo(&m_info);
        m_layer.SetLayerStyle(
            std::make_unique<CFeatureStyle>(CFeatureStyle::FeatureType(kTestType)));
        // Two cells over the same place, so one ray meets both.
        kmt::Vector3D center(0.0, 0.0, 0.0);
        // GeodeticToWorld works in place on (altitude, latitude, longitude) with angles in
        // radians, whereas the records written by Load hold (longitude, latitude, altitude) in
        // degrees.
        GeodeticToWorld(center);
        m_layer.SetBlockGrid({CFeatureBlockLinker(0, center, 1e6),
                              CFeatureBlockLinker(1, center, 1e6)});
    }
    void TearDown() override { FeatureBlockKinds::Register(kTestType, m_previous); }

    // Feature i of a record lies at longitude 0.001·i on the equator, or at
    // the longitude given.
    CFeatureBlock *Load(int64_t blockId, const std::vector<uint32_t> &ids,
                        const double *longitude = nullptr) {
        // The record must be complete before it is read: each BeginFeature is followed by its
        // geometry, and Finish comes before GetData and Tell. When a longitude is given, every id
        // in the call lands on that same spot; otherwise feature 17, say, lies at 0.017°.
        CMemoryStream stream;
        FeatureBlockRecordWriter writer(stream);
        for (uint32_t id : ids) {
            writer.BeginFeature(id);
            writer.WriteGeometry({}, {{longitude ? *longitude : 0.001 * id, 0.0, 0.0}});
        }
        writer.Finish();
        CFeatureBlock *block =
            CFeatureBlock::Create(nullptr, blockId, &m_layer, stream.GetData(), stream.Tell());
        EXPECT_TRUE(block);
        EXPECT_TRUE(m_layer.AddBlock(uint64_t(blockId), block));
        return block;
    }
    // Starts 1000 m above longitude 0 on the equator, where both grid cells are centred, and
    // points straight down.
    kmt::Ray DownRay() const {
        kmt::Vector3D eye(1000.0, 0.0, 0.0);
        GeodeticToWorld(eye);
        kmt::Vector3D ground(0.0, 0.0, 0.0);
        GeodeticToWorld(ground);
        return kmt::Ray(eye, ground - eye);
    }

    FeatureBlockKinds::Maker m_previous = nullptr;
    // Declared ahead of m_layer, so it is destroyed after the layer that was given its address.
    FEATUREINFO m_info;
    CFeatureLayer m_layer;
};

TEST_F(GeometryProxyTest, ProxiesAreNamedAfterTheirLayer) {
    Load(0, {17, 4});
    CGeometryProxy *proxy = m_layer.GetGeometryProxy(17);
    ASSERT_TRUE(proxy);
    EXPECT_EQ(proxy->GetID(), m_layer.GetID() + "/17");
    EXPECT_EQ(proxy->GetLayerID(), m_layer.GetID());
    EXPECT_EQ(proxy->GetType(), 47);
    EXPECT_EQ(m_layer.GetGeometryProxy(17), proxy); // cached
    // A feature that no block has loaded gets no proxy.
    EXPECT_FALSE(m_layer.GetGeometryProxy(99));
    Object *part = nullptr;
    EXPECT_TRUE(m_layer.FindPart("17", part));
    EXPECT_EQ(part, proxy);
    // Without a layer there is no prefix to build a name from, so the id is empty.
    CGeometryProxy orphan(nullptr, 3);
    EXPECT_EQ(orphan.GetID(), "");
}

TEST_F(GeometryProxyTest, DeselectingOneProxyClearsTheLayersFocus) {
    Load(0, {1, 2});
    m_layer.GetGeometryProxy(1)->SetSelectState(true);
    m_layer.GetGeometryProxy(2)->SetSelectState(true);
    EXPECT_TRUE(m_layer.IsFocused(1));
    EXPECT_TRUE(m_layer.IsFocused(2));
    // Deselecting feature 1 drops feature 2 as well: the focus is cleared for the whole layer, not
    // for one proxy.
    m_layer.GetGeometryProxy(1)->SetSelectState(false);
    EXPECT_FALSE(m_layer.IsFocused(1));
    EXPECT_FALSE(m_layer.IsFocused(2));
    // Focus of an unknown feature is only recorded; a block made later
    // takes it into its focus set.
    m_layer.AddFocus(8);
    Load(1, {8});
    EXPECT_TRUE(m_layer.IsFocused(8));
}

TEST_F(GeometryProxyTest, RayQueriesTakeTheNearestOrAll) {
    Load(0, {5, 9});
    // The nearest feature sits in the second block, so stopping at the first block with a hit
    // would wrongly give 5.
    Load(1, {3});
    struct Case {
        uint8_t mode, mask, visibleMask;
        std::vector<unsigned> expected;
    };
    // Mode 0 gives the nearest hit, mode 1 all of them from near to far, mode 2 none. A mask of 0
    // filters nothing, even with a visible mask of 0; otherwise the two must share a bit: 4 & 2 is
    // 0 and finds nothing, 6 & 2 is 2 and finds feature 3.
    const Case cases[] = {
        {0, 0, 255, {3}},       {1, 0, 255, {3, 5, 9}}, {2, 0, 255, {}},
        {0, 0, 0, {3}},         {0, 4, 2, {}},          {0, 6, 2, {3}},
    };
    for (const Case &c : cases) {
        m_layer.SetVisibleMask(c.visibleMask);
        std::vector<IntersectRayVisitor::IntersectObject> hits;
        float unused = 0.0f;
        m_layer.PickGeometryProxy(DownRay(), hits, unused, c.mode, c.mask);
        std::vector<unsigned> ids;
        for (const auto &hit : hits) {
            ids.push_back(static_cast<CGeometryProxy *>(hit.object)->GetGeometryID());
            EXPECT_EQ(hit.vector, kmt::Vector3D(1.0, 0.0, 0.0));
        }
        // The casts make the message print numbers; a uint8_t would be streamed as a character.
        EXPECT_EQ(ids, c.expected) << int(c.mode) << " " << int(c.mask);
    }
}

// The polygon query's prefilter compares the reach of the two spheres with
// the arc between their centres, metres with metres: a cell 280 m from a
// polygon of about 100 m radius is not offered (reach 100 + 99 m), though
// the square of the reach (in m²) exceeds the arc.
TEST_F(GeometryProxyTest, PolygonQueriesOfferCellsWithinReachOfTheArc) {
    struct Case {
        double longitude;
        bool offered;
    };
    // On the equator 0.001° is about 111 m, inside the reach of 199 m, while 0.0025° is about 278
    // m and 0.01° about 1113 m. The last cell is on the opposite side of the globe.
    const Case cases[] = {{0.0, true}, {0.001, true}, {0.0025, false}, {0.01, false},
                          {180.0, false}};
    std::vector<CFeatureBlockLinker> cells;
    for (size_t i = 0; i < std::size(cases); ++i) {
        kmt::Vector3D center(0.0, 0.0, cases[i].longitude * M_PI / 180.0);
        GeodeticToWorld(center);
        cells.emplace_back(int64_t(i), center, 1e6);
    }
    // Replaces the fixture's two cells with one per case, whose id is the case's index.
    m_layer.SetBlockGrid(cells);
    std::vector<PickableBlock *> blocks;
    for (size_t i = 0; i < std::size(cases); ++i)
        blocks.push_back(static_cast<PickableBlock *>(
            Load(int64_t(i), {uint32_t(i + 1)}, &cases[i].longitude)));
    const double h = 0.0005; // degrees: a square of about 111 m
    Intersect2DPolygonVisitor polygon({{-h, -h}, {h, -h}, {h, h}, {-h, h}}, 0);
    ASSERT_TRUE(polygon.valid);
    ASSERT_NEAR(polygon.radius, 98.7, 1.0);
    m_layer.PickGeometryProxy(polygon);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(blocks[i]->m_polygonVisits, cases[i].offered ? 1 : 0) << cases[i].longitude;
}

TEST_F(GeometryProxyTest, AReclaimedFeatureHasNoPosition) {
    std::unique_ptr<CFeatureBlock> reclaimed(Load(0, {6}));
    // World positions are measured from the Earth's centre, so a point on the equator is roughly
    // 6.4e6 m long; more than 6e6 shows that a real position came back.
    EXPECT_GT(m_layer.GetGeometryPosEP(6).Length(), 6e6);
    EXPECT_GT(m_layer.GetGeometryProxy(6)->GetPositionEP().Length(), 6e6);
    // The memory monitor's path: the block unlinks itself, then dies.
    ASSERT_TRUE(m_layer.RemoveBlock(0));
    EXPECT_EQ(m_layer.GetGeometryPosEP(6), kmt::Vector3D());
    EXPECT_EQ(m_layer.GetBlockState(0), CFeatureLayer::kBlockNotRequested);
    EXPECT_FALSE(m_layer.GetGeometryProxy(7));
}

} // namespace
