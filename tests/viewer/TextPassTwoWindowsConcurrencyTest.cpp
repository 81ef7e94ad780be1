// Two viewer windows draw the same scene text, each in its own view's text
// pass, from the one glyph atlas their contexts share; closing one window
// leaves the other drawing (and the atlas in place), closing the last lets
// the atlas go.

#include <gtest/gtest.h>

#include <array>
#include <map>
#include <mutex>

#include "ViewerTestSupport.h"
#include "core/CLockable.h"
#include "core/RefPtr.h"
#include "labels/CharTextureManager.h"
#include "labels/Label.h"
#include "labels/ScreenSizedText.h"
#include "labels/TextRender.h"
#include "labels/TextRenderActive.h"
#include "scene/CInformationTree.h"
#include "scene/SceneLock.h"
#include "viewer/CGLWindow.h"
#include "viewer/TerrainViewer.h"
#include "viewer/WindowRegistry.h"

namespace {

// A label in the shared tree whose drawing shows a constant-size text at the
// earth's centre (straight ahead of the start camera). A text takes part in
// one pass at a time, so the label keeps one per window: the one of the
// pass active on the drawing thread.
class TextPost : public Label {
public:
    TextPost() {
        m_bsCenter = {0, 0, 0};
        m_bsRadius = 6378137.0f;
        SetMaxVisibilityDistance(1e12);
    }
    void Draw() override {
        TextRender *pass = TextRenderActive::instance().Get();
        if (!pass)
            return;
        RefPtr<ScreenSizedText> text;
        {
            std::lock_guard<std::mutex> lock(m_textsLock);
            RefPtr<ScreenSizedText> &slot = m_texts[pass];
            if (!slot) {
                slot = new ScreenSizedText;
                SceneTextStyle style;
                style.text = L"Orbelune";
                style.fontId = CharTextureManager::instance().GetFallbackFontId(0);
                style.colour = 0xFFFFFF;
                style.size = 20.0f;
                slot->SetStyle(style);
            }
            text = slot;
        }
        text->MarkVisible();
    }

private:
    std::mutex m_textsLock;
    std::map<TextRender *, RefPtr<ScreenSizedText>> m_texts;
};

size_t ViewTextVertices(CGLWindow &window) {
    return window.Views().GetView(0).textPass.BatchVertexCount();
}

TEST(TextPassTwoWindowsConcurrencyTest, ClosingOneWindowLeavesTheOtherDrawingItsTexts) {
    test::EventRecorder::Install();
    WindowRegistry::SetMaxWindowCount(3);
    TerrainViewer &viewer = TerrainViewer::instance();
    const std::array<HWND, 2> handles = {test::MakeOffScreenWindow(64, 48),
                                         test::MakeOffScreenWindow(64, 48)};
    for (HWND hWnd : handles)
        ASSERT_EQ(0, viewer.entry(hWnd));
    std::array<CGLWindow *, 2> windows = {WindowRegistry::Find(handles[0]),
                                          WindowRegistry::Find(handles[1])};
    ASSERT_TRUE(windows[0] && windows[1]);
    ASSERT_TRUE(test::WaitFor([] { return CharTextureManager::instance().IsInitialised(); }));

    // Made in the window that stays: a window's objects go with it.
    TextPost *post = new TextPost;
    ASSERT_TRUE(WindowRegistry::Activate(handles[1]));
    ASSERT_TRUE(CInformationTree::InsertInfoTreeItem2Group("__ROOT__", post));
    for (CGLWindow *window : windows)
        EXPECT_TRUE(test::WaitFor([&] { return ViewTextVertices(*window) > 0; }, 60000))
            << window->Views().GetView(0).textPass.SceneTextCount();

    EXPECT_TRUE(viewer.leave(handles[0]));
    platform::DestroyHostWindow(handles[0]);
    const int target = test::EventRecorder::passes + 6;
    EXPECT_TRUE(test::WaitFor([&] { return test::EventRecorder::passes >= target; }));
    EXPECT_TRUE(CharTextureManager::instance().IsInitialised());
    EXPECT_NE(0u, CharTextureManager::instance().GetAtlasTexture());
    EXPECT_GT(ViewTextVertices(*windows[1]), 0u);
    EXPECT_EQ(1u, windows[1]->Views().GetView(0).textPass.SceneTextCount());

    ASSERT_TRUE(WindowRegistry::Activate(handles[1]));
    CInformationTree::Release();
    EXPECT_TRUE(viewer.leave(handles[1]));
    platform::DestroyHostWindow(handles[1]);
    EXPECT_FALSE(CharTextureManager::instance().IsInitialised());
}

} // namespace
