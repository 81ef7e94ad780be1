#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <vector>

#include "core/FrameValues.h"
#include "scene/CInformationTree.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneWindow.h"

// A viewer window as the scene model sees it, driven by the test: its id map,
// a terrain of one height, its view-layout lock and the hook that a removed
// drawable reaches (where a real window empties its views' render queues).
class SceneTestWindow : public ISceneWindow, public ICurrentWindowRule {
public:
    // Joined as a real window is: removals from the shared tree reach it.
    SceneTestWindow() { SceneWindows::Join(*this); }
    ~SceneTestWindow() { SceneWindows::Leave(*this); }

    ObjectRegistry registry;
    double groundHeight = 0.0;
    bool terrainShown = true;
    uint8_t interactiveMode = 0;
    int32_t clientHeight = 0;
    std::function<void(IDrawable &)> onDrawableRemoved;

    HWND Handle() const { return reinterpret_cast<HWND>(const_cast<SceneTestWindow *>(this)); }

    ObjectRegistry &GetObjectRegistry() override { return registry; }
    double GetGroundHeight(double, double, GroundHeightAccuracyLevel) override {
        return terrainShown ? groundHeight : 0.0;
    }
    // False while the test plays a terrain whose tiles are still coming.
    bool groundSettled = true;
    bool IsGroundSettled() override { return groundSettled; }
    platform::CriticalSection &GetViewLayoutLock() override { return m_layoutLock; }
    void OnDrawableRemoved(IDrawable &drawable, Object &) override {
        if (onDrawableRemoved)
            onDrawableRemoved(drawable);
    }
    void AddOverlayDrawable(IOverlayDrawable &drawable) override {
        overlayAdds.push_back(&drawable);
    }
    void RemoveOverlayDrawable(IOverlayDrawable &drawable) override {
        overlayRemoves.push_back(&drawable);
    }
    uint8_t GetInteractiveMode() const override { return interactiveMode; }
    int32_t GetClientHeight() const override { return clientHeight; }
    FrameContext &GetFrameContext() override { return frame; }
    Kelvoran *GetKelvoran() override { return engine; }
    FrameContext frame;
    Kelvoran *engine = nullptr;

    std::vector<IOverlayDrawable *> overlayAdds;
    std::vector<IOverlayDrawable *> overlayRemoves;

    bool IsCurrentViewer(const HWND &window) const override { return window == Handle(); }
    ISceneWindow *GetCurrentWindow() const override { return const_cast<SceneTestWindow *>(this); }

private:
    platform::CriticalSection m_layoutLock;
};

// Installs a current window for the test and empties the process-wide tree
// afterwards, destroying everything the test left in it. The rule in place
// before (the viewer's, in a program that also runs viewers) comes back, so
// later tests of the program still find their current viewer.
class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_previousRule = SceneWindows::GetRule();
        SceneWindows::SetRule(&window);
    }
    void TearDown() override {
        window.onDrawableRemoved = nullptr;
        CInformationTree::Release();
        window.registry.ProcessDeferred();
        SceneWindows::SetRule(m_previousRule);
    }

    HWND Window() const { return window.Handle(); }
    std::string NewGroup(const std::string &parent = "__ROOT__", const std::wstring &name = L"") {
        std::string id;
        EXPECT_TRUE(CInformationTree::CreateGroup(Window(), name, parent, id));
        return id;
    }

    SceneTestWindow window;

private:
    ICurrentWindowRule *m_previousRule = nullptr;
};
