#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <mutex>

class ISceneWindow;
class IOverlayDrawable;

// The windows whose terrain overlays hold one drawable. Registrations happen
// without the drawable's own lock (the overlay manager takes its own), so the
// set has a lock of its own; a drawable leaving the tree leaves every window
// it joined, not only the current viewer's.
// Each window is kept with the look (the drawable's appearance version)
// it joined with. The tree is one per process and every window's cull pass
// meets the drawable, but its overlay bit is one: the first pass to serve
// the bit starts a new look (NewLook), and each window's pass registers the
// drawable again until its registration holds the latest look.
class OverlayWindowSet {
public:
    uint32_t NewLook() { return ++m_look; }
    uint32_t Look() const { return m_look.load(); }
    bool HoldsLatestLook(ISceneWindow &window) { return HoldsLook(window, Look()); }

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
    std::atomic<uint32_t> m_look{0};
};
