// Polylines edited vertex by vertex on the host's thread while the render
// thread culls (rebuilds) and draws them and the terrain loader drapes a
// clamped polygon into a tile: run under ThreadSanitizer by CI.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "SceneTestWindow.h"
#include "WideView.h"
#include "primitives/C2DPolygon.h"
#include "primitives/CPolyline.h"
#include "scene/CullVisitor.h"
#include "support/OffscreenTarget.h"
#include "terrain/COverlayBufferObject.h"
#include "terrain/COverlayRender.h"
#include "terrain/TilePyramid.h"

namespace {

constexpr double kLon = 10.5, kLat = 44.3;
constexpr double kDegree = M_PI / 180.0;

class PolylineEditConcurrency : public SceneTest {};

TEST_F(PolylineEditConcurrency, HostEditsWhileTheRenderThreadRebuildsAndTheLoaderDrapes) {
    constexpr int kEdits = 300;
    // A lower bound for both worker loops. Without it a fast run of edits could end before the
    // other threads had done any work beside it.
    constexpr int kMinimumFrames = 20;
    CPolyline line;
    line.SetHeightStyle(HeightAbsolute);
    C2DPolygon polygon;
    polygon.SetHeightStyle(HeightClampToGround);
    polygon.SetBgAlpha(1.0);
    // The line zigzags in latitude by 0.005 degrees on odd vertices. The polygon's corners go
    // round a square of 0.02 degrees: (0, 0), (0.02, 0), (0.02, 0.02), (0, 0.02).
    for (int i = 0; i < 4; ++i) {
        line.AddVertex(kLon + 0.01 * i, kLat + 0.005 * (i % 2), 10.0, 0);
        polygon.AddVertex(kLon + 0.02 * (i == 1 || i == 2), kLat + 0.02 * (i >= 2), 0.0, 0);
    }
    // Before the conversion the vector holds height in x, latitude in y and longitude in z, the
    // angles in radians. GeodeticToWorld rewrites it in place, so the height must be set first.
    kmt::Vector3D eye(0.0, kLat * kDegree, kLon * kDegree);
    eye.x = 2000.0;
    CRenderablePrimitive::GeodeticToWorld(eye);
    std::atomic<bool> hostDone{false};
    std::atomic<int> frames{0}, tiles{0};

    std::thread render([&] {
        test::OffscreenTarget target(32, 32);
        WideView view{eye};
        CullVisitor cull{&window};
        while (!hostDone || frames < kMinimumFrames) {
            // The view is published just for the traversal and withdrawn before drawing.
            g_cullingView() = &view;
            cull.Reset();
            line.accept(cull);
            polygon.accept(cull);
            g_cullingView() = nullptr;
            // Without a usable target the drawing is left out, but the culling above still
            // rebuilds the geometry against the edits.
            if (target.IsValid()) {
                line.Draw();
                polygon.Draw();
            }
            ++frames;
        }
    });
    std::thread loader([&] {
        COverlayRender canvas(64);
        const int64_t tile = PyrIDFromCoord(kLon * kDegree, kLat * kDegree, 10);
        canvas.SetTile(tile);
        while (!hostDone || tiles < kMinimumFrames) {
            GeoRect rect = GetRect(tile_pyramid::TileIdRoot(tile), 10, tile_pyramid::TileIdX(tile),
                                   tile_pyramid::TileIdY(tile));
            COverlayBufferObject container;
            if (polygon.Cull(&rect))
                polygon.OnDrawOverlay(canvas, container);
            ++tiles;
        }
    });
    // Joins the workers on every way out. A failed ASSERT returns from the test early, and
    // destroying a std::thread that is still joinable ends the process. Being declared after the
    // threads, this object is destroyed before them.
    struct Stop {
        std::atomic<bool> &done;
        std::thread &a, &b;
        ~Stop() {
            // The flag has to be set before joining, or both loops would run on and the join would
            // never return.
            done = true;
            a.join();
            b.join();
        }
    } stop{hostDone, render, loader};

    for (int i = 0; i < kEdits; ++i) {
        const double wobble = 0.001 * std::sin(i);
        ASSERT_TRUE(line.AddVertex(kLon + 0.05 + wobble, kLat, 10.0, 0));
        ASSERT_TRUE(line.ModifyVertex(1, kLon + 0.01, kLat + wobble, 12.0, 0));
        // Removes the vertex added at the top of the round, so the count goes from 4 to 5 and
        // back, and index 1 stays valid throughout.
        ASSERT_TRUE(line.DeleteVertex(line.GetNumofVertices() - 1));
        line.SetSpline(i % 2 == 0);
        ASSERT_TRUE(polygon.ModifyVertex(2, kLon + 0.02 + wobble, kLat + 0.02, 0.0, 0));
        polygon.SetFgColor(i % 2 ? 0x0000FF : 0x00FF00);
        double x = 0, y = 0, z = 0;
        ASSERT_TRUE(polygon.GetVertex(0, x, y, z));
    }
    hostDone = true;
    EXPECT_EQ(line.GetNumofVertices(), 4);
}

} // namespace
