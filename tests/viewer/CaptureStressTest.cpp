// Screen captures of a viewer whose render thread keeps drawing the globe:
// every capture answers with the picture, from the first one on (asked right
// after the start), however the two threads interleave.

#include <gtest/gtest.h>

#include "ViewerTestSupport.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

constexpr int kWidth = 64, kHeight = 48;
constexpr int kCaptures = 100;

TEST(CaptureStress, EveryCaptureOfADrawingWindowHasItsPicture) {
    test::EventRecorder::Install();
    const test::MainLogCursor log;
    TerrainViewer &viewer = TerrainViewer::instance();
    HWND hWnd = test::MakeOffScreenWindow(kWidth, kHeight);
    ASSERT_EQ(0, viewer.entry(hWnd));
    int failed = 0, globeShown = 0;
    for (int i = 0; i < kCaptures; ++i) {
        int w = kWidth, h = kHeight;
        const unsigned char *pixels = viewer.utils.CaptureScreen(hWnd, w, h);
        if (!pixels || w != kWidth || h != kHeight) {
            ++failed;
            continue;
        }
        // The globe fills the middle of the picture; space around it is black.
        const unsigned char *centre = pixels + ((h / 2) * w + w / 2) * 3;
        globeShown += centre[0] + centre[1] + centre[2] > 60;
    }
    EXPECT_EQ(0, failed);
    EXPECT_EQ(kCaptures, globeShown);
    EXPECT_EQ(std::wstring::npos, log.NewText().find(L"CaptureScreen:"));
    EXPECT_TRUE(viewer.leave(hWnd));
    platform::DestroyHostWindow(hWnd);
}

} // namespace
