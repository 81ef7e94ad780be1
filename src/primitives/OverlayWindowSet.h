#pragma once

#include <cstdint>
#include <map>
#include <mutex>

class ISceneWindow;
class IOverlayDrawable;

// The windows whose terrain overlays hold one drawable. Registrations happen
// without the drawable's own lock (the overlay manager takes its own), so the
// set has a lock of its own; a drawable leaving the tree leaves every window
// it joined, not only the current viewer's.
// Each window is kept with the look (a count the drawable keeps) it joined
// with.
class OverlayWindowSet {
public:
    void Add(ISceneWindow &window, IOverlayDrawable &drawable, uint32_t look = 0);
    void Remove(ISceneWindow &window, IOverlayDrawable &drawable);
    bool Holds(ISceneWindow &window);
    bool HoldsLook(ISceneWindow &window, uint32_t look);
    // Takes the drawable out of every window still alive that it joined.
    // Call it without the drawable's lock.
    void LeaveAll(IOverlayDrawable &drawable);

private:
    std::mutex m_lock;
    std::map<ISceneWindow *, uint32_t> m_windows; // window, look
};
