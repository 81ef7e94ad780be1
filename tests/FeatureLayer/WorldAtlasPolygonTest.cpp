/*
 * Turns a world map of countries into polygon blocks, one per grid cell, and checks that no
 * country gets lost on the way. The fixture loads the cells afresh for each test, and both tests
 * walk them alike, gathering the feature ids met in the built blocks into a set, so a country with
 * several records counts once. The first test also shoots rays down at known places, while the
 * second reads the draped records.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include "PolygonBlockFixture.h"
#include "support/PolygonFeatureRecords.h"
#include "support/WorldAtlas.h"

namespace {

using namespace polytest;

// The Natural Earth countries at 1:50m as one feature per country (every
// ring of a multipolygon in the record's order: exterior, its holes, the
// next exterior, ...), filed into 30-degree cells by their envelope's
// centre: one record per cell, as a layer's grid would cut them.
class WorldAtlasPolygons : public PolygonLayerFixture {
protected:
    void SetUp() override {
        PolygonLayerFixture::SetUp();
        const std::string folder = testpoly::WorldAtlasFolder();
        // Skipping here leaves the members empty, and gtest then does not run the test body.
        if (folder.empty())
            GTEST_SKIP() << "world-atlas data not fetched";
        testpoly::FeatureCells loaded =
            testpoly::LoadFeatureCells(folder + "/countries-50m.json", "countries", 30.0);
        m_cells = std::move(loaded.cells);
        m_names = std::move(loaded.names);
        m_countryCount = loaded.features;
        for (const auto &[id, name] : m_names)
            if (name == "Italy")
                m_italy = id;
    }
    // Which feature a ray straight down at (longitude, latitude) meets first.
    static uint32_t FeatureBelow(CFeatureBlock &block, double longitude, double latitude) {
        // The ray starts 10000 above the point and is aimed at the same longitude and latitude at
        // altitude 0. No hit gives 0, so 0 must not be a real feature's id.
        const kmt::Vector3D eye = World(longitude, latitude, 10000.0);
        std::list<PickedGeometry> hits;
        block.PickGeometryProxy(kmt::Ray(eye, World(longitude, latitude, 0.0) - eye), hits);
        return hits.empty() ? 0 : hits.front().featureId;
    }

    std::map<int64_t, std::vector<TestFeature>> m_cells;
    size_t m_countryCount = 0;
    std::map<uint32_t, std::string> m_names;
    uint32_t m_italy = 0;
};

TEST_F(WorldAtlasPolygons, EveryCountryIsBuiltAndItalysIslandsAreFilled) {
    UseFlatStyle();
    ASSERT_GT(m_countryCount, 200u);
    // A miss also answers 0, so with m_italy left at 0 the picks below would pass on an empty map.
    ASSERT_NE(m_italy, 0u);
    std::set<uint32_t> built;
    bool italyChecked = false;
    for (const auto &[cell, features] : m_cells) {
        const auto block = Build(features, cell);
        ASSERT_TRUE(block) << "cell " << cell;
        for (const PolygonRecord &record : block->GetPolygonRecords())
            built.insert(record.featureId);
        // A country is filed whole into a single cell, so the picks make sense only in the block
        // built from Italy's cell.
        if (std::none_of(features.begin(), features.end(),
                         [&](const TestFeature &f) { return f.id == m_italy; }))
            continue;
        const std::pair<const char *, std::pair<double, double>> places[] = {
            {"mainland", {13.5, 42.0}}, {"Sicily", {14.0, 37.5}}, {"Sardinia", {9.0, 40.0}}};
        for (const auto &[name, at] : places)
            EXPECT_EQ(FeatureBelow(*block, at.first, at.second), m_italy) << name;
        // This point lies in open water between the three places above, so a fill that ran across
        // from one exterior ring to another would be hit here.
        EXPECT_EQ(FeatureBelow(*block, 12.0, 39.0), 0u) << "the Tyrrhenian Sea";
        italyChecked = true;
    }
    EXPECT_TRUE(italyChecked);
    for (const auto &[id, name] : m_names)
        EXPECT_TRUE(built.count(id)) << name << " left out";
}

TEST_F(WorldAtlasPolygons, EveryCountryIsDraped) {
    UseFlatStyle(AltitudeClampToGround);
    std::set<uint32_t> draped;
    for (const auto &[cell, features] : m_cells) {
        const auto block = Build(features, cell);
        ASSERT_TRUE(block) << "cell " << cell;
        for (const OverlayPolygonRecord &record : block->GetOverlayPolygons())
            if (record.pointCount > 0)
                draped.insert(record.featureId);
    }
    EXPECT_EQ(draped.size(), m_countryCount);
}

} // namespace
