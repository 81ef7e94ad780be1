#include "primitives/OverlayWindowSet.h"

#include "scene/SceneWindow.h"

void OverlayWindowSet::Add(ISceneWindow &window, IOverlayDrawable &drawable) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_windows.insert(&window);
    }
    window.AddOverlayDrawable(drawable);
}

void OverlayWindowSet::Remove(ISceneWindow &window, IOverlayDrawable &drawable) {
    window.RemoveOverlayDrawable(drawable);
    std::lock_guard<std::mutex> guard(m_lock);
    m_windows.erase(&window);
}

void OverlayWindowSet::LeaveAll(IOverlayDrawable &drawable) {
    std::set<ISceneWindow *> windows;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        windows.swap(m_windows);
    }
    for (ISceneWindow *window : windows)
        if (SceneWindows::IsLive(window))
            window->RemoveOverlayDrawable(drawable);
}
