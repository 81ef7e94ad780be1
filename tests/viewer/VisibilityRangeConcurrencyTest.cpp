// A host changes an object's visible-distance range while the render thread
// rebuilds the object and culls it: both sides go through the object's
// lock (the thread sanitizer stage reports any unguarded access).
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "core/CLockable.h"
#include "models/CTerrainVideo.h"

namespace {

TEST(VisibilityRangeConcurrency, HostSetsTheRangeWhileTheRenderThreadRebuildsAndCulls) {
    CTerrainVideo video;
    std::atomic<bool> stop{false};
    std::atomic<int> reads{0};
    std::thread render([&] {
        while (!stop.load()) {
            video.UpdateRenderData();
            // What the cull reads, under the node's lock as the cull holds it.
            ScopedLock lock(video);
            const double far = video.GetMaxVisibilityDistance();
            const double near = video.GetMinVisibilityDistance();
            EXPECT_LE(near, far);
            ++reads;
        }
    });
    for (int i = 0; i < 2000; ++i) {
        // Widened in an order that keeps near below far at every moment.
        video.SetMaxVisibilityDistance(2000.0 + i);
        video.SetMinVisibilityDistance(double(i % 100));
    }
    while (reads.load() < 10)
        std::this_thread::yield();
    stop = true;
    render.join();
    EXPECT_EQ(1999.0 + 2000.0, video.GetMaxVisibilityDistance());
    EXPECT_EQ(99.0, video.GetMinVisibilityDistance());
}

} // namespace
