#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "platform/gdi/GdiBitmap.h"
#include "viewer/CGLWindow.h"

namespace {

// The host adds and removes POIs and screen texts, and picks POIs, while
// the render thread picks, sorts and draws them every frame: the records
// the render thread walks must stay valid, and the lists consistent.
TEST(PoiTextConcurrencyTest, HostEditsWhileTheRenderThreadDrawsPoisAndTexts) {
    test::RunningViewer viewer;
    ASSERT_TRUE(viewer.Start());
    CGLWindow &window = *viewer.window;
    // Points on the side of the globe the camera sees.
    kmt::Vector3D towardsEye = window.Scene().Eye();
    towardsEye.Normalize();
    auto place = [&](int i) {
        kmt::Vector3D p = towardsEye * CCoordSystem::kEarthRadius;
        p.y += 1000.0 * (i % 7);
        p.z += 1000.0 * (i % 5);
        return p;
    };
    window.Scene().currentPoiId = 3;
    const int passesBefore = test::EventRecorder::passes.load();
    constexpr int kRounds = 400;
    for (int i = 0; i < kRounds; ++i) {
        const uint32_t id = static_cast<uint32_t>(i % 10);
        const std::wstring name = L"poi " + std::to_wstring(i);
        if (i % 3 == 0) {
            // A fresh id: the POI takes the bitmap (an existing one would
            // leave it to us).
            window.RemovePoi(id);
            window.AddPoiEx(id, static_cast<uint8_t>(i % 12), 1.0e8f, place(i), name.c_str(),
                            L"info", 1.0f, platform::CreateBitmap24(4, 4, nullptr));
        } else {
            window.AddPoi(id, static_cast<uint8_t>(i % 12), 1.0e8f, place(i), name.c_str(),
                          i % 2 ? L"info" : nullptr);
        }
        window.AddText(place(i + 1), name.c_str(), 1.0e8f);
        if (i % 4 == 1)
            window.RemovePoi(static_cast<uint32_t>((i + 5) % 10));
        if (i % 25 == 24)
            window.RemoveAllText();
        if (i % 50 == 49)
            window.RemoveAllPoi();
        window.PickPoiId(32, 24);
        if (i % 40 == 0)
            viewer.WaitForPasses(1);
    }
    // Frames went on meanwhile and the lists are what the host left.
    EXPECT_GT(test::EventRecorder::passes.load(), passesBefore);
    EXPECT_TRUE(viewer.WaitForPasses(2));
    EXPECT_LE(window.Scene().PoiCount(), 10u);
    EXPECT_LT(window.Scene().ScreenTexts().size(), 25u);
}

} // namespace
