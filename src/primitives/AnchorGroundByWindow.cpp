#include "primitives/AnchorGroundByWindow.h"

#include <algorithm>

#include "scene/SceneWindow.h"

const double *AnchorGroundByWindow::Find(const ISceneWindow *window,
                                         const kmt::Vector3D &anchor) const {
    for (const Entry &entry : m_entries)
        if (entry.window == window)
            return entry.anchor == anchor ? &entry.height : nullptr;
    return nullptr;
}

const double *AnchorGroundByWindow::FindForFrame(const FrameContext &frame,
                                                 const kmt::Vector3D &anchor) const {
    for (const Entry &entry : m_entries)
        if (entry.frame == &frame)
            return entry.anchor == anchor ? &entry.height : nullptr;
    return nullptr;
}

void AnchorGroundByWindow::Record(ISceneWindow *window, const kmt::Vector3D &anchor,
                                  double height) {
    for (Entry &entry : m_entries)
        if (entry.window == window) {
            entry.anchor = anchor;
            entry.height = height;
            return;
        }
    // A new window: the entries of closed ones go first, so that a window
    // made later at the same address does not find a height it never sampled.
    std::erase_if(m_entries, [](const Entry &entry) {
        return entry.window && !SceneWindows::IsLive(entry.window);
    });
    m_entries.push_back(
        Entry{window, window ? &window->GetFrameContext() : nullptr, anchor, height});
}
