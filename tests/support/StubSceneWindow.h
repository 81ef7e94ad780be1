#pragma once

#include <functional>

#include "core/FrameValues.h"
#include "scene/ObjectRegistry.h"
#include "scene/SceneWindow.h"

// The least window the scene model needs outside a viewer (benchmarks, fuzz
// targets): its own id map and frame, a ground given by a function, and no
// overlays or data engine. It can stand as the current window too.
class StubSceneWindow : public ISceneWindow, public ICurrentWindowRule {
public:
    using Ground = std::function<double(double longitude, double latitude)>;

    explicit StubSceneWindow(Ground ground = {}) : m_ground(std::move(ground)) {}

    // One stub for the whole process, installed as the current window the
    // first time it is asked for (fuzz targets have no viewer of their own).
    static StubSceneWindow &InstalledForProcess() {
        static StubSceneWindow window;
        static const bool installed = (SceneWindows::SetRule(&window), true);
        (void)installed;
        return window;
    }

    ObjectRegistry registry;

    ObjectRegistry &GetObjectRegistry() override { return registry; }
    double GetGroundHeight(double longitude, double latitude, GroundHeightAccuracyLevel) override {
        return m_ground ? m_ground(longitude, latitude) : 0.0;
    }
    platform::CriticalSection &GetViewLayoutLock() override { return m_layoutLock; }
    void OnDrawableRemoved(IDrawable &, Object &) override {}
    void AddOverlayDrawable(IOverlayDrawable &) override {}
    void RemoveOverlayDrawable(IOverlayDrawable &) override {}
    uint8_t GetInteractiveMode() const override { return 0; }
    FrameContext &GetFrameContext() override { return m_frame; }
    Kelvoran *GetKelvoran() override { return nullptr; }
    bool IsCurrentViewer(const HWND &) const override { return true; }
    ISceneWindow *GetCurrentWindow() const override { return const_cast<StubSceneWindow *>(this); }

private:
    Ground m_ground;
    platform::CriticalSection m_layoutLock;
    FrameContext m_frame;
};
