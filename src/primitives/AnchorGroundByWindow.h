#pragma once

#include <cstdint>
#include <vector>

#include "core/Vector3D.h"

class ISceneWindow;
struct FrameContext;

// The ground height under a shape's anchor as each window's terrain gives it.
// The shape is one for every window, but the windows show different terrains
// (or none): a window's cull pass that lays a ring on its ground and a host
// call made in another window must each see their own window's height, never
// the one the other sampled last. Kept by the shape and read under its lock.
class AnchorGroundByWindow {
public:
    // The height sampled in the window at this very anchor, or null when it
    // has none (never sampled there, or sampled before the anchor moved).
    const double *Find(ISceneWindow *window, const kmt::Vector3D &anchor) const;
    // The height sampled by the window whose frame the calling thread draws,
    // at this anchor; null when none.
    const double *FindForFrame(const FrameContext &frame, const kmt::Vector3D &anchor) const;
    // `window` is live (the caller sampled through it) or null (no window:
    // no terrain). Entries of windows that no longer exist are dropped.
    void Record(ISceneWindow *window, const kmt::Vector3D &anchor, double height);
    void Clear() { m_entries.clear(); }

private:
    struct Entry {
        const ISceneWindow *window;
        // Compared, never read through: identifies the window's render thread.
        const FrameContext *frame;
        // The frame's serial: a window made later at a freed address (its
        // context at the same place) is another window.
        uint64_t frameSerial;
        kmt::Vector3D anchor;
        double height;
    };
    std::vector<Entry> m_entries;
};
