// Two viewer windows, each showing a screen text of its own at the same
// place, draw at once on their render threads: each window's text pass
// lays out its own text only.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "ViewerTestSupport.h"
#include "core/CCoordSystem.h"
#include "labels/CharTextureManager.h"
#include "labels/TextRender.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

TextRender &ViewPass(CGLWindow &window) {
    return window.Views().GetView(0).textPass;
}

TEST(ScreenTextTwoWindowsConcurrencyTest, EachWindowLaysOutOnlyItsOwnText) {
    test::EventRecorder::Install();
    WindowRegistry::SetMaxWindowCount(3);
    TerrainViewer &viewer = TerrainViewer::instance();
    const std::array<HWND, 2> handles = {test::MakeOffScreenWindow(64, 48),
                                         test::MakeOffScreenWindow(64, 48)};
    for (HWND hWnd : handles)
        ASSERT_EQ(0, viewer.entry(hWnd));
    const std::array<CGLWindow *, 2> windows = {WindowRegistry::Find(handles[0]),
                                                WindowRegistry::Find(handles[1])};
    ASSERT_TRUE(windows[0] && windows[1]);
    ASSERT_TRUE(test::WaitFor([] { return CharTextureManager::instance().IsInitialised(); }));

    // Texts of one and of four glyphs, 100 m above the point both cameras
    // look straight down at.
    const std::array<std::wstring, 2> texts = {L"A", L"BBBB"};
    const kmt::Vector3D place(CCoordSystem::kEarthRadius + 100.0, 0.0, 0.0);
    for (size_t i = 0; i < 2; ++i) {
        test::LookStraightDown(*windows[i], 10000.0, 0.0, 0.0);
        windows[i]->AddText(place, texts[i].c_str(), 1.0e9f);
    }
    for (CGLWindow *window : windows)
        ASSERT_TRUE(test::WaitFor([&] { return ViewPass(*window).BatchVertexCount() > 0; }))
            << ViewPass(*window).SceneTextCount();

    // Frames go on drawing in both windows meanwhile: each pass keeps its
    // one text, and the glyphs it lays out are its own text's.
    const int target = test::EventRecorder::passes + 6;
    ASSERT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= target; }));
    for (size_t i = 0; i < 2; ++i)
        EXPECT_EQ(1u, ViewPass(*windows[i]).SceneTextCount()) << "window " << i;
    const size_t one = ViewPass(*windows[0]).BatchVertexCount();
    const size_t four = ViewPass(*windows[1]).BatchVertexCount();
    EXPECT_GT(one, 0u);
    EXPECT_EQ(4 * one, four);

    for (HWND hWnd : handles) {
        EXPECT_TRUE(viewer.leave(hWnd));
        platform::DestroyHostWindow(hWnd);
    }
}

} // namespace
