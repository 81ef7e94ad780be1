/*
 * Keeps the record of which windows hold a drawable in step with the windows' own overlay
 * registrations. Calls into a window are made with m_lock released, so it never nests with a lock
 * taken there.
 */
#include "primitives/OverlayWindowSet.h"

#include "scene/SceneWindow.h"

void OverlayWindowSet::Add(ISceneWindow &window, IOverlayDrawable &drawable, uint32_t look) {
    {
        std::lock_guard<std::mutex> guard(m_lock);
        m_windows[&window] = look;
    }
    window.AddOverlayDrawable(drawable);
}

void OverlayWindowSet::Remove(ISceneWindow &window, IOverlayDrawable &drawable) {
    window.RemoveOverlayDrawable(drawable);
    std::lock_guard<std::mutex> guard(m_lock);
    m_windows.erase(&window);
}

bool OverlayWindowSet::Holds(ISceneWindow &window) {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_windows.count(&window) != 0;
}

bool OverlayWindowSet::HoldsLook(ISceneWindow &window, uint32_t look) {
    std::lock_guard<std::mutex> guard(m_lock);
    const auto found = m_windows.find(&window);
    return found != m_windows.end() && found->second == look;
}

// The swap empties the set under the lock, so a repeated call finds nothing to leave. IsLive is
// asked before each stored pointer is used.
void OverlayWindowSet::LeaveAll(IOverlayDrawable &drawable) {
    std::map<ISceneWindow *, uint32_t> windows;
    {
        std::lock_guard<std::mutex> guard(m_lock);
        windows.swap(m_windows);
    }
    for (const auto &[window, look] : windows)
        if (SceneWindows::IsLive(window))
            window->RemoveOverlayDrawable(drawable);
}
