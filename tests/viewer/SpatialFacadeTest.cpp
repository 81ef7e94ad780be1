#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "core/CLockable.h"
#include "primitives/CBox.h"
#include "primitives/CRegularPolygon.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectManager.h"
#include "viewer/TerrainViewer.h"

namespace {

using Ids = std::vector<std::string>;

constexpr double kDegreesPerMetre = 180.0 / (3.14159265358979323846 * CCoordSystem::kEarthRadius);

// Spatial queries of a running viewer over boxes standing on the bare globe
// (source system: longitude, latitude in degrees and altitude in metres).
class SpatialFacadeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(m_viewer.Start());
        m_other = test::MakeOffScreenWindow(32, 32);
    }
    void TearDown() override {
        for (const std::string &id : m_ids)
            CInformationTree::DeleteItem(m_viewer.hWnd, id);
        m_viewer.Stop();
        platform::DestroyHostWindow(m_other);
    }
    static TerrainViewer_SpatialAnalysis &Spatial() {
        return TerrainViewer::instance().spatialAnalysis;
    }
    // A box of 20 m a side standing on the ground.
    std::string AddBox(double longitude, double latitude) {
        CBox *box = ObjectManager::CreateBox(m_viewer.hWnd, kmt::Vector3D(longitude, latitude, 0.0),
                                             20.0, 20.0, 20.0, 0.0, 0xFF0000FFu, 1.0, 0xFF00FF00u,
                                             HeightAbsolute, CInformationTree::GetRootID(), L"box");
        EXPECT_NE(nullptr, box);
        if (!box)
            return {};
        m_ids.push_back(box->GetID());
        return box->GetID();
    }
    // Looks at the box until the frames have built its geometry, which the
    // rays and the volumes test, and the sphere query around it finds it.
    void WaitUntilFound(double longitude, double latitude, const std::string &id) {
        test::LookStraightDown(*m_viewer.window, 300.0, latitude, longitude);
        Object *object = nullptr;
        ASSERT_TRUE(ObjectManager::GetObjectW(m_viewer.hWnd, id, object));
        auto *box = dynamic_cast<CBox *>(object);
        ASSERT_NE(nullptr, box);
        ASSERT_TRUE(test::WaitFor([&] {
            ScopedLock lock(*box);
            return box->GetVertexCount() > 0;
        }));
        ASSERT_TRUE(test::WaitFor([&] {
            Ids ids;
            Spatial().Intersect3DSphere(m_viewer.hWnd, "__ROOT__", longitude, latitude, 10.0, 100.0,
                                        ids);
            return ids == Ids{id};
        }));
    }

    test::RunningViewer m_viewer;
    HWND m_other = nullptr;
    std::vector<std::string> m_ids;
};

TEST_F(SpatialFacadeTest, RefusalsLeaveTheVectorAndEmptyResultsEmptyIt) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    std::vector<kmt::Vector2D> ring{{0.0, 0.0}, {1.0, 0.0}, {1.0, 1.0}};
    double x = 0.0, y = 0.0, z = 0.0;
    using Query = std::function<bool(HWND, double, Ids &)>;
    TerrainViewer_SpatialAnalysis &s = Spatial();
    // Each query with a scalar argument `a` (NaN refuses it), over a part
    // of the globe with nothing on it.
    const std::pair<const char *, Query> queries[] = {
        {"sphere",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect3DSphere(h, "__ROOT__", 10.0, 10.0, 0.0, a, ids);
         }},
        {"ray",
         [&](HWND h, double a, Ids &ids) {
             return s.IntersectRay(h, "__ROOT__", 10.0, 10.0, a, 10.0, 10.0, 1000.0, ids);
         }},
        {"line",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect3DLine(h, "__ROOT__", 10.0, 10.0, a, 10.0, 10.01, 200.0, ids, x, y,
                                      z);
         }},
        {"circle",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect2DCircle(h, "__ROOT__", 10.0, 10.0, a, ids);
         }},
        {"polygon",
         [&](HWND h, double a, Ids &ids) {
             return std::isnan(a) ? false : s.Intersect2DPolygon(h, "__ROOT__", ring, ids);
         }},
        {"rectangle",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect2DRectangle(h, "__ROOT__", 10.0, 10.0, a, 100.0, ids);
         }},
        {"box",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect3DBox(h, "__ROOT__", 10.0, 10.0, 0.0, a, 100.0, 100.0, ids);
         }},
        {"frustum",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect3DFrustum(h, "__ROOT__", 10.0, 10.0, 100.0, 10.0, 10.01, 100.0, a,
                                         30.0, ids);
         }},
        {"cone",
         [&](HWND h, double a, Ids &ids) {
             return s.Intersect3DCone(h, "__ROOT__", 10.0, 10.0, 0.0, 0.0, 0.0, 1.0, a, ids);
         }},
    };
    for (const auto &[name, query] : queries) {
        SCOPED_TRACE(name);
        Ids ids{"kept"};
        EXPECT_FALSE(query(m_other, 100.0, ids)) << "not the current viewer";
        EXPECT_EQ(Ids{"kept"}, ids);
        EXPECT_FALSE(query(m_viewer.hWnd, nan, ids)) << "not a number";
        EXPECT_EQ(Ids{"kept"}, ids);
        EXPECT_FALSE(query(m_viewer.hWnd, 100.0, ids)) << "nothing there";
        if (std::string(name) != "cone") {
            EXPECT_TRUE(ids.empty());
        }
    }
}

TEST_F(SpatialFacadeTest, EveryShapeFindsTheBoxWithin) {
    const std::string id = AddBox(116.0, 40.0);
    WaitUntilFound(116.0, 40.0, id);
    const HWND h = m_viewer.hWnd;
    TerrainViewer_SpatialAnalysis &s = Spatial();
    const double south = 40.0 - 500.0 * kDegreesPerMetre;
    double x = 0.0, y = 0.0, z = 0.0;
    const std::pair<const char *, std::function<bool(Ids &)>> queries[] = {
        {"circle",
         [&](Ids &ids) { return s.Intersect2DCircle(h, "__ROOT__", 116.0, 40.0, 50.0, ids); }},
        {"rectangle",
         [&](Ids &ids) {
             return s.Intersect2DRectangle(h, "__ROOT__", 116.0, 40.0, 60.0, 60.0, ids);
         }},
        {"box",
         [&](Ids &ids) {
             return s.Intersect3DBox(h, "__ROOT__", 116.0, 40.0, -5.0, 60.0, 60.0, 60.0, ids);
         }},
        {"frustum",
         [&](Ids &ids) {
             return s.Intersect3DFrustum(h, "__ROOT__", 116.0, south, 10.0, 116.0, 40.01, 10.0,
                                         30.0, 30.0, ids);
         }},
        {"ray",
         [&](Ids &ids) {
             return s.IntersectRay(h, "__ROOT__", 116.0, south, 10.0, 116.0, 40.0, 10.0, ids);
         }},
        {"segment ending in the box",
         [&](Ids &ids) {
             return s.Intersect3DLine(h, "__ROOT__", 116.0, south, 10.0, 116.0, 40.0, 10.0, ids, x,
                                      y, z);
         }},
    };
    for (const auto &[name, query] : queries) {
        SCOPED_TRACE(name);
        Ids ids{"stale"};
        EXPECT_TRUE(query(ids));
        EXPECT_EQ(Ids{id}, ids);
    }
    // The segment meets the box's south face, 10 m before its centre.
    EXPECT_NEAR(116.0, x, 1e-9);
    EXPECT_NEAR(40.0 - 10.0 * kDegreesPerMetre, y, 0.5 * kDegreesPerMetre);
    EXPECT_NEAR(10.0, z, 0.5);
    // Another group holds nothing.
    std::string group;
    ASSERT_TRUE(CInformationTree::CreateGroup(h, L"empty", "__ROOT__", group));
    m_ids.push_back(group);
    Ids ids;
    EXPECT_FALSE(s.Intersect2DCircle(h, group, 116.0, 40.0, 50.0, ids));
}

TEST_F(SpatialFacadeTest, SegmentsReportTheGroundWhereTheyReachIt) {
    const std::string id = AddBox(116.0, 40.0);
    WaitUntilFound(116.0, 40.0, id);
    const HWND h = m_viewer.hWnd;
    struct Case {
        const char *name;
        double latitude, z1, z2;
        Ids ids;
        double outZ;
    };
    // Straight down over the box, and beside it.
    const Case cases[] = {
        {"through the box, ending above the ground", 40.0, 100.0, 5.0, {id}, 20.0},
        {"through the box into the ground", 40.0, 100.0, -100.0, {"__TERRAIN__", id}, 20.0},
        {"beside the box into the ground", 40.01, 100.0, -100.0, {"__TERRAIN__"}, 0.0},
        {"beside the box, ending above the ground", 40.01, 100.0, 50.0, {}, 0.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const double latitude = c.latitude;
        Ids ids{"stale"};
        double x = 0.0, y = 0.0, z = -1.0;
        const bool found = TerrainViewer::instance().spatialAnalysis.Intersect3DLine(
            h, "__ROOT__", 116.0, latitude, c.z1, 116.0, latitude, c.z2, ids, x, y, z);
        EXPECT_EQ(!c.ids.empty(), found);
        EXPECT_EQ(c.ids, ids);
        if (found) {
            EXPECT_NEAR(116.0, x, 1e-7);
            EXPECT_NEAR(latitude, y, 1e-7);
            EXPECT_NEAR(c.outZ, z, 0.5) << "the nearest meeting point";
        }
    }
}

// The pyramid of a 200 degree opening is that of 179 degrees: a box almost
// abeam of the eye lies within it, and outside one of 170 degrees.
TEST_F(SpatialFacadeTest, FrustumOpeningsStopAt179Degrees) {
    const double eyeLon = 116.0 - 1000.0 * kDegreesPerMetre / std::cos(40.0 * M_PI / 180.0);
    const double eyeLat = 40.0 - 50.0 * kDegreesPerMetre;
    const std::string id = AddBox(116.0, 40.0);
    WaitUntilFound(116.0, 40.0, id);
    struct Case {
        double degrees;
        bool found;
    } cases[] = {{170.0, false}, {179.0, true}, {200.0, true}};
    for (const Case &c : cases) {
        Ids ids;
        EXPECT_EQ(c.found, TerrainViewer::instance().spatialAnalysis.Intersect3DFrustum(
                               m_viewer.hWnd, "__ROOT__", eyeLon, eyeLat, 10.0, eyeLon,
                               eyeLat + 1100.0 * kDegreesPerMetre, 10.0, c.degrees, 60.0, ids))
            << c.degrees;
    }
}

// The rectangle's sides are metres on the ground: at 60 degrees north a
// rectangle 120 m wide holds a box 35 to 55 m east of its centre (one measured
// in degrees as at the equator would be 60 m wide there and miss it).
TEST_F(SpatialFacadeTest, RectanglesKeepTheirMetresAwayFromTheEquator) {
    const std::string id = AddBox(10.0, 60.0);
    WaitUntilFound(10.0, 60.0, id);
    const double metresEast = kDegreesPerMetre / std::cos(60.0 * M_PI / 180.0);
    struct Case {
        double offset, width;
        bool found;
    } cases[] = {{45.0, 120.0, true}, {45.0, 60.0, false}, {0.0, 30.0, true}};
    for (const Case &c : cases) {
        Ids ids;
        EXPECT_EQ(c.found, TerrainViewer::instance().spatialAnalysis.Intersect2DRectangle(
                               m_viewer.hWnd, "__ROOT__", 10.0 - c.offset * metresEast, 60.0,
                               c.width, 30.0, ids))
            << c.offset << " " << c.width;
    }
}

} // namespace

namespace {

// A circle clamped to the ground is drawn only into the terrain's overlay:
// the sphere and segment queries find it through the overlay at the ground
// under the centre and where the segment reaches the ground, ahead of the
// other ids.
TEST_F(SpatialFacadeTest, DrapedObjectsAreFoundWhereTheGroundIsQueried) {
    const HWND h = m_viewer.hWnd;
    long mask = TerrainViewer_Render::kPickTerrain;
    double lon = 0.0, lat = 0.0, alt = 0.0;
    std::string none;
    ASSERT_TRUE(TerrainViewer::instance().render.ScreenToWorld(h, 32, 24, "__ROOT__", mask, lon,
                                                               lat, alt, none));
    CRegularPolygon *circle =
        ObjectManager::CreateCircle(h, kmt::Vector3D(lon, lat, 0.0), 1000000.0, 64, 0xFF0000FFu,
                                    1.0, 0xFF0000FFu, HeightClampToGround, "__ROOT__", L"draped");
    ASSERT_NE(nullptr, circle);
    const std::string id = circle->GetID();
    m_ids.push_back(id);
    circle->SetMaxVisibilityDistance(1.0e8);

    TerrainViewer_SpatialAnalysis &s = TerrainViewer::instance().spatialAnalysis;
    Ids ids;
    ASSERT_TRUE(test::WaitFor([&] {
        return s.Intersect3DSphere(h, "__ROOT__", lon, lat, 100.0, 1.0, ids) && ids == Ids{id};
    }));
    double x = 0.0, y = 0.0, z = 0.0;
    ASSERT_TRUE(
        s.Intersect3DLine(h, "__ROOT__", lon, lat, 1000.0, lon, lat, -1000.0, ids, x, y, z));
    EXPECT_EQ((Ids{id, "__TERRAIN__"}), ids);
    EXPECT_NEAR(0.0, z, 0.5);
    // Far outside the circle the ground holds nothing draped.
    ASSERT_TRUE(s.Intersect3DLine(h, "__ROOT__", lon + 90.0, 0.0, 1000.0, lon + 90.0, 0.0, -1000.0,
                                  ids, x, y, z));
    EXPECT_EQ(Ids{"__TERRAIN__"}, ids);
    // A group the circle is not in does not report it.
    std::string group;
    ASSERT_TRUE(CInformationTree::CreateGroup(h, L"empty", "__ROOT__", group));
    m_ids.push_back(group);
    EXPECT_FALSE(s.Intersect3DSphere(h, group, lon, lat, 100.0, 1.0, ids));
    EXPECT_TRUE(ids.empty());
}

} // namespace
