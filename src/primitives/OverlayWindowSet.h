#pragma once

#include <mutex>
#include <set>

class ISceneWindow;
class IOverlayDrawable;

// The windows whose terrain overlays hold one drawable. Registrations happen
// without the drawable's own lock (the overlay manager takes its own), so the
// set has a lock of its own; a drawable leaving the tree leaves every window
// it joined, not only the current viewer's.
class OverlayWindowSet {
public:
    void Add(ISceneWindow &window, IOverlayDrawable &drawable);
    void Remove(ISceneWindow &window, IOverlayDrawable &drawable);
    // Takes the drawable out of every window still alive that it joined.
    // Call it without the drawable's lock.
    void LeaveAll(IOverlayDrawable &drawable);

private:
    std::mutex m_lock;
    std::set<ISceneWindow *> m_windows;
};
